#pragma once
// The input stream over a DataHandler's bytes. It borrows the handler and must
// not outlive it; it points into the bytes, so any growth of them moves its pointers.
#include <cstdint>

#include "core/binary_stream.hpp"

namespace morv {

class DataHandler;

class DataHandlerStream final : public BinaryStream {
 public:
  explicit DataHandlerStream(DataHandler& handler)
      : BinaryStream(StreamKind::STREAM_DATA_HANDLER), handler_(&handler) {}

  uint64_t size() const override;
  Result<const uint8_t*> pointer_at(uint64_t offset, uint64_t size, uint64_t va = 0) const override;

  DataHandler& data_handler() const { return *handler_; }

 private:
  DataHandler* handler_;
};

}  // namespace morv
