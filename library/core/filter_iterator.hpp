#pragma once
// Iteration over a list of element pointers through predicates: only the elements that every
// predicate accepts are shown. The list is either owned (a copy) or borrowed from its owner.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace morv {

namespace filter_detail {

// How to get the element pointer out of one slot of the list.
template <class E>
struct Slot;

template <class T>
struct Slot<T*> {
  using element = T;
  static T* get(T* p) { return p; }
};

template <class T>
struct Slot<std::unique_ptr<T>> {
  using element = T;
  static T* get(const std::unique_ptr<T>& p) { return p.get(); }
};

}  // namespace filter_detail

// Container is a vector type for the owned form (FilterIterator<std::vector<Symbol*>>) or a
// reference to one for the borrowed form (FilterIterator<std::vector<std::unique_ptr<R>>&>,
// const-qualified for read-only owners). Elements are raw or unique pointers.
template <class Container>
class FilterIterator {
 public:
  static constexpr bool kBorrowed = std::is_reference_v<Container>;
  using container_type = std::remove_reference_t<Container>;
  using slot_type = typename container_type::value_type;
  using element_type = typename filter_detail::Slot<slot_type>::element;
  using pointer_type =
      std::conditional_t<std::is_const_v<container_type>, const element_type*, element_type*>;
  using filter_type = std::function<bool(pointer_type)>;

  using iterator_category = std::forward_iterator_tag;
  using value_type = pointer_type;
  using difference_type = std::ptrdiff_t;
  using pointer = pointer_type;
  using reference = pointer_type;

  FilterIterator(Container elements, filter_type filter)
      : FilterIterator(std::forward<Container>(elements), std::vector<filter_type>{std::move(filter)}) {}

  FilterIterator(Container elements, std::vector<filter_type> filters)
      : elements_(store(std::forward<Container>(elements))), filters_(std::move(filters)) {
    skip_hidden();
  }

  FilterIterator(const FilterIterator&) = default;
  FilterIterator& operator=(const FilterIterator&) = default;
  FilterIterator(FilterIterator&&) = default;
  FilterIterator& operator=(FilterIterator&&) = default;

  FilterIterator& operator++() {
    if (index_ < list().size()) {
      ++index_;
      skip_hidden();
    }
    return *this;
  }

  FilterIterator operator++(int) {
    FilterIterator before = *this;
    ++*this;
    return before;
  }

  // The current element, or null at the end.
  pointer_type operator*() const {
    if (index_ >= list().size()) {
      return nullptr;
    }
    return filter_detail::Slot<slot_type>::get(list()[index_]);
  }
  pointer_type operator->() const { return **this; }

  // Iterators over the same list compare by position.
  bool operator==(const FilterIterator& other) const { return index_ == other.index_; }
  bool operator!=(const FilterIterator& other) const { return !(*this == other); }

  // A fresh iteration from the first visible element, and the end of this one.
  FilterIterator begin() const {
    FilterIterator first = *this;
    first.index_ = 0;
    first.skip_hidden();
    return first;
  }
  FilterIterator end() const {
    FilterIterator last = *this;
    last.index_ = list().size();
    return last;
  }

  // Number of visible elements. A nonzero count is cached; 0 is counted again each call.
  size_t size() const {
    if (filters_.empty()) {
      return list().size();
    }
    if (size_cache_ != 0) {
      return size_cache_;
    }
    uint32_t count = 0;
    for (size_t i = 0; i < list().size(); ++i) {
      if (visible(list()[i])) {
        ++count;
      }
    }
    size_cache_ = count;
    return count;
  }

  // Position in the whole list, hidden elements included.
  size_t index() const { return index_; }
  bool at_end() const { return index_ >= list().size(); }

 private:
  using storage_type = std::conditional_t<kBorrowed, container_type*, container_type>;

  static storage_type store(Container elements) {
    if constexpr (kBorrowed) {
      return &elements;
    } else {
      return elements;
    }
  }

  const container_type& list() const {
    if constexpr (kBorrowed) {
      return *elements_;
    } else {
      return elements_;
    }
  }

  bool visible(const slot_type& slot) const {
    pointer_type element = filter_detail::Slot<slot_type>::get(slot);
    for (const filter_type& filter : filters_) {
      if (filter && !filter(element)) {
        return false;
      }
    }
    return true;
  }

  void skip_hidden() {
    while (index_ < list().size() && !visible(list()[index_])) {
      ++index_;
    }
  }

  mutable uint32_t size_cache_ = 0;
  storage_type elements_;
  std::vector<filter_type> filters_;
  size_t index_ = 0;
};

}  // namespace morv
