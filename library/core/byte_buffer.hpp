#pragma once
// Bytes of a file, held either in a vector or in a private mapping of the file.
//
// A mapping costs no copy: reading maps the page cache, and writing in place gets
// private copy-on-write pages, so the file itself never changes. Only a change of
// length needs a vector; the mapping is copied into one then.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace morv {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::vector<uint8_t> bytes) : vector_(std::move(bytes)) {}
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // A private mapping of a non-empty regular file; UNSUPPORTED for anything else
  // (pipes, devices, /proc files whose size says nothing), which callers then read.
  static Result<ByteBuffer> map_file(const std::string& path);

  uint64_t size() const { return mapping_ != nullptr ? mapped_size_ : vector_.size(); }
  bool empty() const { return size() == 0; }
  bool is_mapped() const { return mapping_ != nullptr; }
  // True while the bytes are a mapping of the file at the path (the same inode, whatever
  // name reaches it): writing that file would change the mapped bytes under their reader.
  bool maps_file(const std::string& path) const;
  // The same, for a file already open.
  bool maps_file(int fd) const;
  // The mapped file, open for reading while the mapping lives; -1 for a vector.
  int file_descriptor() const { return mapping_ != nullptr ? mapped_fd_ : -1; }
  // Bytes at `offset` of the buffer that were read from `file_offset` of the mapped file.
  struct FileRun {
    uint64_t offset = 0;
    uint64_t file_offset = 0;
    uint64_t size = 0;
  };
  // The parts of a range that no write reached since the file was mapped, so the file itself
  // still holds the same bytes (at the same offsets, or where they were before a hole moved
  // them), in order. The kernel's page map tells which pages became private copies; nothing
  // when that cannot be told, or for a vector.
  std::vector<FileRun> unchanged_runs(uint64_t offset, uint64_t size) const;
  // Where the file's bytes lie in the buffer, in order: one run until a hole moves some of
  // them; nothing for a vector.
  const std::vector<FileRun>& file_windows() const { return windows_; }
  // Whether any byte of the buffer's [offset, offset + size) lies in a window, so may still show
  // the file; false for the zeros a growth added, and for a vector.
  bool shows_file(uint64_t offset, uint64_t size) const;
  // The mapped bytes that show the file's bytes [file_offset, file_offset + size) while no
  // write has reached any of them; null otherwise, and for a vector.
  const uint8_t* file_bytes(uint64_t file_offset, uint64_t size) const;
  // Gives the pages that show the file's bytes [file_offset, file_offset + size) private
  // copies, so that writing the file there no longer shows through the mapping. Nothing for
  // a vector.
  void keep_private(uint64_t file_offset, uint64_t size);
  // Gives the pages of the buffer's [offset, offset + size) private copies before they are
  // written, all in one go. Nothing for a vector.
  void make_private(uint64_t offset, uint64_t size);
  // The pages lying wholly inside the file's bytes [file_offset, file_offset + size) that still
  // show them (see unchanged_runs), as runs of whole pages, in order; nothing for a vector.
  std::vector<FileRun> clean_pages_of(uint64_t file_offset, uint64_t size) const;
  // The file bytes of such a run were written again `shift` bytes further into the same file, a
  // whole number of pages: its pages are mapped from there, so that they go on showing the same
  // bytes when the file changes where they were. A page that cannot be mapped again gets its
  // bytes read in instead; false when even that fails, and for a run that is not one of whole
  // pages that show the file.
  bool follow_file_move(const FileRun& run, uint64_t shift);
  // Inserts `size` zero bytes at `offset`, after zeros up to it when the bytes are shorter. A
  // mapping stays one when `size` is a whole number of pages: the pages behind the hole are
  // moved, not copied. MALFORMED when the memory cannot be had, with the bytes unchanged.
  Status insert_zeros(uint64_t offset, uint64_t size);
  // Grows the bytes with zeros to `size`; a mapping stays one. MALFORMED as above.
  Status grow(uint64_t size);
  uint8_t* data() { return mapping_ != nullptr ? mapping_ : vector_.data(); }
  const uint8_t* data() const { return mapping_ != nullptr ? mapping_ : vector_.data(); }
  std::span<uint8_t> span() { return {data(), static_cast<size_t>(size())}; }
  std::span<const uint8_t> span() const { return {data(), static_cast<size_t>(size())}; }

  // Copies a mapping into the vector and drops the mapping; the bytes, including
  // those written in place, stay as they are. MALFORMED when the memory cannot be
  // had, with the mapping kept.
  Status to_vector();
  // The bytes as a vector, copied out of a mapping first (see to_vector). Pointers
  // into a mapping are invalid afterwards.
  std::vector<uint8_t>& vector();
  // The bytes handed over as a vector; the buffer is empty afterwards.
  std::vector<uint8_t> take_vector();

 private:
  void unmap();
  // Moves the mapping into a fresh anonymous region of `length` bytes: the part before
  // `split` to the same offsets, the rest `shift` bytes further. false, with nothing moved,
  // when the region cannot be had.
  bool remap(uint64_t length, uint64_t split, uint64_t shift);
  // The runs unchanged_runs gives; none when the page map cannot tell.
  std::optional<std::vector<FileRun>> clean_runs(uint64_t offset, uint64_t size) const;
  // Gives [offset, offset + size), which lies in one window, to `piece` (nothing for none).
  void replace_window_part(uint64_t offset, uint64_t size, const FileRun* piece);

  std::vector<uint8_t> vector_;
  uint8_t* mapping_ = nullptr;
  uint64_t mapped_size_ = 0;
  uint64_t mapped_device_ = 0;
  uint64_t mapped_inode_ = 0;
  int mapped_fd_ = -1;
  uint64_t region_size_ = 0;       // the mapped region, whole pages
  std::vector<FileRun> windows_;  // where the file's bytes lie in the region, in order
};

}  // namespace morv
