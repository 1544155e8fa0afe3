#pragma once
// The builder's image: bytes written at any position (a write beyond the end grows the image,
// and every byte no write reached is zero), except that bytes copied from the pages of a mapped
// input file that still hold the file's own bytes are not copied but kept as references to the
// file. A save then copies those ranges file to file, or, over the input itself, leaves them
// where they are: a rebuild that changed little costs little. Where allowed, bytes from the
// mapped input's changed pages are not copied either but kept as references to that memory,
// which a save writes from directly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/endian.hpp"

namespace morv {

class ByteBuffer;

class ImageOutput {
 public:
  // `position` bytes of the image are the file's bytes at `file_offset`.
  struct FileRange {
    uint64_t position = 0;
    uint64_t file_offset = 0;
    uint64_t size = 0;
  };

  ImageOutput() = default;
  ImageOutput(const ImageOutput&) = delete;
  ImageOutput& operator=(const ImageOutput&) = delete;
  ~ImageOutput();

  // Writes from this buffer's mapping may become file ranges; null (the default) for none.
  void set_source(const ByteBuffer* source) { source_ = source; }
  // Writes from the source's changed pages may become memory ranges (off by default). Only
  // while those pages stay as they are until the image is saved, or are copied in first.
  void allow_memory_ranges(bool allowed) { memory_allowed_ = allowed; }

  // Writes `length` bytes at the position; the source may lie in the image itself.
  ImageOutput& write(const void* data, size_t length);
  // A scalar or an ELF record, byte-reversed first when the swap flag is set.
  template <SwappableValue T>
  ImageOutput& write_value(const T& value) {
    T copy = value;
    if (swap_) {
      swap_value(copy);
    }
    return write(&copy, sizeof(copy));
  }
  ImageOutput& seek(uint64_t position) {
    position_ = position;
    return *this;
  }
  uint64_t position() const { return position_; }
  uint64_t size() const { return size_; }
  // Room for this many bytes without moving them; only address space until written.
  void reserve(uint64_t capacity) { (void)grow_capacity(capacity); }
  bool should_swap() const { return swap_; }
  void set_swap(bool swap) { swap_ = swap; }
  // True once a write could not grow the image; such a write changes nothing.
  bool failed() const { return failed_; }

  // `position` bytes of the image are the bytes at `data`, which this image does not own.
  struct MemoryRange {
    uint64_t position = 0;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
  };

  // The written bytes: under a file range they are meaningless, elsewhere they are the image.
  // Memory ranges are copied in first.
  const uint8_t* data() const {
    copy_memory_ranges_in();
    return data_;
  }
  // The same without copying memory ranges in: under them the bytes are meaningless too.
  const uint8_t* own_bytes() const { return data_; }
  // In position order, disjoint, and disjoint from the file ranges.
  const std::vector<MemoryRange>& memory_ranges() const { return memory_; }
  // Copies every memory range into the image's own bytes.
  void copy_memory_ranges_in() const;
  // In position order, disjoint.
  const std::vector<FileRange>& file_ranges() const { return ranges_; }
  // The file the ranges name, open for reading; -1 while there is none.
  int file_descriptor() const { return file_; }

  // Reads the file ranges that satisfy `which` into the bytes and drops them; all of them by
  // default, which leaves the whole image in data(). An errno when the file cannot be read.
  template <class Predicate>
  int read_ranges_in(Predicate which);
  int read_ranges_in() {
    return read_ranges_in([](const FileRange&) { return true; });
  }

 private:
  bool grow_capacity(uint64_t capacity);
  bool grow_to(uint64_t size);
  void copy(const uint8_t* data, size_t length);
  void reference(uint64_t file_offset, uint64_t length);
  void refer(const uint8_t* data, uint64_t length);
  // Drops [begin, end) from every file and memory range, splitting those it cuts through.
  void cut(uint64_t begin, uint64_t end);
  int read_range(const FileRange& range);

  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  uint64_t position_ = 0;
  bool swap_ = false;
  bool failed_ = false;
  const ByteBuffer* source_ = nullptr;
  int file_ = -1;
  std::vector<FileRange> ranges_;
  bool memory_allowed_ = false;
  // Emptied by data(), which copies them in.
  mutable std::vector<MemoryRange> memory_;
};

template <class Predicate>
int ImageOutput::read_ranges_in(Predicate which) {
  std::vector<FileRange> kept;
  for (const FileRange& range : ranges_) {
    if (!which(range)) {
      kept.push_back(range);
    } else if (const int error = read_range(range); error != 0) {
      return error;
    }
  }
  ranges_ = std::move(kept);
  return 0;
}

}  // namespace morv
