#include "core/object_block.hpp"

#include <cstdint>
#include <limits>

namespace morv {
namespace {

// The slots follow the header at the alignment every allocation has.
constexpr size_t HEADER = (sizeof(ObjectBlock) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

}  // namespace

ObjectBlock* ObjectBlock::create(size_t count, size_t size) noexcept {
  if (size == 0 || count > (std::numeric_limits<size_t>::max() - HEADER) / size) {
    return nullptr;
  }
  void* memory = ::operator new(HEADER + count * size, std::nothrow);
  return memory == nullptr ? nullptr : new (memory) ObjectBlock(size);
}

void* ObjectBlock::slot(size_t index) { return reinterpret_cast<uint8_t*>(this) + HEADER + index * size_; }

void ObjectBlock::settle(size_t made) noexcept {
  live_ += made;
  if (live_ == 0) {
    this->~ObjectBlock();
    ::operator delete(this);
  }
}

void ObjectBlock::release() noexcept {
  if (--live_ == 0) {
    this->~ObjectBlock();
    ::operator delete(this);
  }
}

}  // namespace morv
