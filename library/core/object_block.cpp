/*
 * Allocates a block's header and slots as one piece of memory and frees it when no object is left.
 */
#include "core/object_block.hpp"

#include <limits>

#include "core/huge_pages.hpp"

namespace morv {

ObjectBlock* ObjectBlock::create(size_t count, size_t size) noexcept {
  if (size == 0 || count > (std::numeric_limits<size_t>::max() - header_size()) / size) {
    return nullptr;
  }
  const size_t bytes = header_size() + count * size;
  void* memory = allocate_large(bytes);
  return memory == nullptr ? nullptr : new (memory) ObjectBlock(size, bytes);
}

void ObjectBlock::settle(size_t made) noexcept {
  live_ += made;
  if (live_ == 0) {
    free_storage();
  }
}

void ObjectBlock::free_storage() noexcept {
  // Copied out first, because the destructor ends the life of bytes_ and release_large needs the
  // allocated size.
  const size_t bytes = bytes_;
  this->~ObjectBlock();
  release_large(this, bytes);
}

}  // namespace morv
