#pragma once
// Storage for the many model objects one table of a file gives (hundreds of thousands of
// relocations in a large library): one allocation for all of them instead of one each, and one
// release once the last of them is gone. The objects keep their identity and their owners: a
// list still holds each through its own unique_ptr, and deleting one gives its slot back.
#include <cstddef>
#include <new>
#include <utility>

namespace morv {

class ObjectBlock;

// The block an object was made in; none for an object made on its own. A copy of an object is
// made elsewhere, so the link is neither copied nor assigned.
class BlockLink {
 public:
  BlockLink() = default;
  BlockLink(const BlockLink&) noexcept {}
  BlockLink& operator=(const BlockLink&) noexcept { return *this; }

  ObjectBlock* block() const { return block_; }

 private:
  friend class ObjectBlock;
  ObjectBlock* block_ = nullptr;
};

class ObjectBlock {
 public:
  // Room for `count` objects of `size` bytes; null when the memory is not there.
  static ObjectBlock* create(size_t count, size_t size) noexcept;

  ObjectBlock(const ObjectBlock&) = delete;
  ObjectBlock& operator=(const ObjectBlock&) = delete;

  // Makes a T in slot `index` (each slot once). T keeps the link in a BlockLink member named
  // block_ that this class may reach, and its destroying delete calls destroy().
  template <class T, class... Args>
  T* make(size_t index, Args&&... args) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    T* object = new (slot(index)) T(std::forward<Args>(args)...);
    object->block_.block_ = this;
    return object;
  }

  // Counts the objects made, once all of them are: the block lives until the last is deleted,
  // and a block that got none is released here. Counting once, after the making, lets several
  // threads fill one block.
  void settle(size_t made) noexcept;

  // Ends an object's life: a block's object gives its slot back, any other its memory.
  template <class T>
  static void destroy(T* object) noexcept {
    ObjectBlock* block = object->block_.block();
    object->~T();
    if (block != nullptr) {
      block->release();
    } else {
      ::operator delete(object);
    }
  }

 private:
  ObjectBlock(size_t size, size_t bytes) : size_(size), bytes_(bytes) {}

  // The slots follow the header at the alignment every allocation has.
  static constexpr size_t header_size();
  void* slot(size_t index) { return reinterpret_cast<unsigned char*>(this) + header_size() + index * size_; }
  // One object fewer; the last one releases the block. Not atomic: the objects of one model
  // are deleted by one thread at a time, as every other edit of the model is made.
  void release() noexcept {
    if (--live_ == 0) {
      free_storage();
    }
  }
  void free_storage() noexcept;

  size_t live_ = 0;
  size_t size_;
  size_t bytes_;
};

constexpr size_t ObjectBlock::header_size() {
  return (sizeof(ObjectBlock) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

}  // namespace morv
