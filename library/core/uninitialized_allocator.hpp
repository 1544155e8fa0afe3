#pragma once
// A vector of plain values that resize leaves as they are instead of zeroing: a list that is
// sized for the most it may hold and then filled in parts on several threads would otherwise
// have every fresh page touched first by the calling thread alone.
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace morv {

template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

  // Default construction is default-initialization: nothing for a plain value.
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using UninitializedVector = std::vector<T, UninitializedAllocator<T>>;

}  // namespace morv
