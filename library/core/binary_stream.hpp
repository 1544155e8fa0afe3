#pragma once
// Random-access input over a run of bytes: a position, a byte-swap flag and
// bounds-checked reads that fail with READ_FAILED instead of reading outside.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/endian.hpp"
#include "core/result.hpp"

namespace morv {

enum class StreamKind : uint32_t {
  STREAM_VECTOR = 1,
  STREAM_SPAN = 3,
  STREAM_FILE = 4,
  STREAM_DATA_HANDLER = 5,
};

class BinaryStream {
 public:
  static constexpr uint64_t NO_LIMIT = std::numeric_limits<uint64_t>::max();

  virtual ~BinaryStream();
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  virtual uint64_t size() const = 0;

  // Copies [offset, offset + size) into `out`, resized to exactly `size`.
  // A size of 0 succeeds and leaves `out` alone. The position never moves.
  virtual Status peek_data(std::vector<uint8_t>& out, uint64_t offset, uint64_t size,
                           uint64_t va = 0) const;
  // peek_data at the position; the position advances only on success.
  virtual Status read_data(std::vector<uint8_t>& out, uint64_t size);

  // In-memory streams expose their bytes; the others answer null.
  virtual const uint8_t* current_ptr() const { return nullptr; }
  virtual const uint8_t* start_ptr() const { return nullptr; }
  virtual const uint8_t* end_ptr() const { return nullptr; }

  // The first byte of [offset, offset + size) in the stream's memory.
  virtual Result<const uint8_t*> pointer_at(uint64_t offset, uint64_t size,
                                            uint64_t va = 0) const = 0;
  // Copies [offset, offset + size) to `destination` through pointer_at.
  virtual Status copy_at(void* destination, uint64_t offset, uint64_t size,
                         uint64_t va = 0) const;

  // An integer or an ELF record at `offset`, byte-reversed when the swap flag is set.
  template <SwappableValue T>
  Result<T> peek_value(uint64_t offset) const {
    T value{};
    if (!copy_at(&value, offset, sizeof(T))) {
      return ErrorCode::READ_FAILED;
    }
    if (swap_) {
      swap_value(value);
    }
    return value;
  }

  // Hands the values read as peek_value reads them at offset, offset + sizeof(T), ... (at
  // most `count`) to `visit` in order, and stops before the first that cannot be read; returns
  // how many were handed. A stream that holds them all in memory gives them straight from
  // there, which spares two virtual calls per value on tables of hundreds of thousands.
  template <SwappableValue T, class Visit>
  uint64_t visit_values(uint64_t offset, uint64_t count, Visit&& visit) const {
    if (count <= NO_LIMIT / sizeof(T)) {
      Result<const uint8_t*> bytes = pointer_at(offset, count * sizeof(T));
      if (bytes && *bytes != nullptr) {
        for (uint64_t i = 0; i < count; ++i) {
          T value;
          std::memcpy(&value, *bytes + i * sizeof(T), sizeof(T));
          if (swap_) {
            swap_value(value);
          }
          visit(value);
        }
        return count;
      }
    }
    for (uint64_t i = 0; i < count; ++i) {
      Result<T> value = peek_value<T>(offset + i * sizeof(T));
      if (!value) {
        return i;
      }
      visit(*value);
    }
    return count;
  }

  // peek_value at the position; the position advances only on success.
  template <SwappableValue T>
  Result<T> read_value() {
    Result<T> value = peek_value<T>(position_);
    if (value) {
      position_ += sizeof(T);
    }
    return value;
  }

  // Signed LEB128 at the position. The bytes consumed stay consumed, even
  // when the value runs off the end of the stream.
  Result<int64_t> read_sleb128();

  // The NUL-terminated text at the position, at most max_length - 1 bytes.
  // The stream's last byte never belongs to a text.
  Result<std::string> peek_cstring(uint64_t max_length = NO_LIMIT) const;
  Result<std::string> read_cstring(uint64_t max_length = NO_LIMIT);
  Result<std::string> peek_cstring_at(uint64_t offset, uint64_t max_length = NO_LIMIT) const;

  // The UTF-16 text ended by a 0 unit at the position, units swapped when the
  // swap flag is set.
  Result<std::u16string> peek_u16string() const;
  Result<std::u16string> read_u16string();

  // Moves the position up to a multiple of n; returns the bytes skipped.
  uint64_t align_to(uint64_t n);

  uint64_t position() const { return position_; }
  void set_position(uint64_t position) { position_ = position; }
  bool should_swap() const { return swap_; }
  void set_swap(bool swap) { swap_ = swap; }
  StreamKind kind() const { return kind_; }

 protected:
  explicit BinaryStream(StreamKind kind) : kind_(kind) {}

  // The range test of peek_data: inside `limit`, and no offset, size or end
  // with bit 63 set.
  static bool readable_range(uint64_t offset, uint64_t size, uint64_t limit);

 private:
  Result<std::string> cstring_from(uint64_t start, uint64_t max_length) const;
  Result<std::u16string> u16string_from(uint64_t start) const;

  uint64_t position_ = 0;
  bool swap_ = false;
  StreamKind kind_;
};

// A stream over bytes it owns: a vector, or a private mapping of a file.
class VectorStream final : public BinaryStream {
 public:
  explicit VectorStream(std::vector<uint8_t> data);
  explicit VectorStream(ByteBuffer data);

  // The whole file: a regular file is mapped, anything else read into memory;
  // "Can't open '{}'" when it cannot be opened.
  static Result<std::unique_ptr<VectorStream>> from_file(const std::string& path);

  uint64_t size() const override { return data_.size(); }
  const uint8_t* current_ptr() const override;
  const uint8_t* start_ptr() const override { return data_.data(); }
  const uint8_t* end_ptr() const override;
  Result<const uint8_t*> pointer_at(uint64_t offset, uint64_t size,
                                    uint64_t va = 0) const override;

  std::span<const uint8_t> content() const { return data_.span(); }
  // Hands the bytes over; the stream is empty afterwards.
  std::vector<uint8_t> take_content();
  ByteBuffer take_buffer();

 private:
  ByteBuffer data_;
};

// A stream over bytes someone else owns and keeps alive for the stream's life.
class SpanStream final : public BinaryStream {
 public:
  SpanStream(const uint8_t* data, size_t size);

  uint64_t size() const override { return size_; }
  const uint8_t* current_ptr() const override;
  const uint8_t* start_ptr() const override { return data_; }
  const uint8_t* end_ptr() const override;
  Result<const uint8_t*> pointer_at(uint64_t offset, uint64_t size,
                                    uint64_t va = 0) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// A stream that reads an open file on demand; it has no memory to point into.
class FileStream final : public BinaryStream {
 public:
  // "Can't open '{}'" when the path cannot be opened.
  static Result<std::unique_ptr<FileStream>> open(const std::string& path);

  uint64_t size() const override { return size_; }
  Result<const uint8_t*> pointer_at(uint64_t offset, uint64_t size,
                                    uint64_t va = 0) const override;
  Status copy_at(void* destination, uint64_t offset, uint64_t size,
                 uint64_t va = 0) const override;
  // Reads in bounded chunks, so a size the file does not really hold (a
  // directory, a file that shrank) fails before it is allocated in full.
  Status peek_data(std::vector<uint8_t>& out, uint64_t offset, uint64_t size,
                   uint64_t va = 0) const override;

  // The whole file, of the size measured at open; the read position is kept.
  Result<std::vector<uint8_t>> read_all() const;

 private:
  FileStream(std::ifstream file, uint64_t size);

  // Reads move the file's own position, which copy_at restores afterwards.
  mutable std::ifstream file_;
  uint64_t size_;
};

}  // namespace morv
