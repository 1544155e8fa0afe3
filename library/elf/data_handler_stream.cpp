#include "elf/data_handler_stream.hpp"

#include "core/bounds.hpp"
#include "elf/data_handler.hpp"

namespace morv {

uint64_t DataHandlerStream::size() const { return handler_->size(); }

Result<const uint8_t*> DataHandlerStream::pointer_at(uint64_t offset, uint64_t size, uint64_t) const {
  // Offsets of this stream are 32-bit: the range must fit there and in the bytes.
  if (!range_in_bounds(offset, size, UINT32_MAX) || !range_in_bounds(offset, size, handler_->size())) {
    return ErrorCode::READ_FAILED;
  }
  return handler_->bytes().data() + offset;
}

}  // namespace morv
