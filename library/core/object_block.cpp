#include "core/object_block.hpp"

#include <limits>

namespace morv {

ObjectBlock* ObjectBlock::create(size_t count, size_t size) noexcept {
  if (size == 0 || count > (std::numeric_limits<size_t>::max() - header_size()) / size) {
    return nullptr;
  }
  void* memory = ::operator new(header_size() + count * size, std::nothrow);
  return memory == nullptr ? nullptr : new (memory) ObjectBlock(size);
}

void ObjectBlock::settle(size_t made) noexcept {
  live_ += made;
  if (live_ == 0) {
    free_storage();
  }
}

void ObjectBlock::free_storage() noexcept {
  this->~ObjectBlock();
  ::operator delete(this);
}

}  // namespace morv
