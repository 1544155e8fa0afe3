#include "core/byte_buffer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "core/bounds.hpp"
#include "core/file_ranges.hpp"

namespace morv {
namespace {

uint64_t page_size() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

uint64_t round_up_to_page(uint64_t size) {
  const uint64_t page = page_size();
  return (size + page - 1) / page * page;
}

// One 64-bit page-map entry per page: bit 63 present, 62 swapped, 61 a page of the file (not
// an anonymous copy). A page never touched, or one whose file page is still mapped, holds the
// file's bytes; a private copy, present or swapped out, may not.
bool shows_file_page(uint64_t entry) {
  constexpr uint64_t SWAPPED = 1ULL << 62;
  constexpr uint64_t PRESENT = 1ULL << 63;
  constexpr uint64_t FILE_PAGE = 1ULL << 61;
  return (entry & SWAPPED) == 0 && ((entry & PRESENT) == 0 || (entry & FILE_PAGE) != 0);
}

// A page map that reports no flags (some sandboxes give zeros) would call every page clean:
// it is trusted only when it calls a page of this thread's stack present and anonymous.
bool page_map_reports_flags(int map) {
  volatile uint8_t probe = 1;
  const uint64_t page = page_size();
  const auto address = reinterpret_cast<uintptr_t>(&probe);
  uint64_t entry = 0;
  const ssize_t got = pread(map, &entry, sizeof(entry), static_cast<off_t>(address / page * sizeof(entry)));
  constexpr uint64_t PRESENT = 1ULL << 63;
  constexpr uint64_t FILE_PAGE = 1ULL << 61;
  return got == static_cast<ssize_t>(sizeof(entry)) && probe == 1 && (entry & PRESENT) != 0 &&
         (entry & FILE_PAGE) == 0;
}

// Adds the clean pages of [begin, end), which lies in `window`, to the runs: page-map entries
// read in batches. false when the map cannot be read.
bool add_clean_pages(int map, uint64_t base, uint64_t begin, uint64_t end, const ByteBuffer::FileRun& window,
                     std::vector<ByteBuffer::FileRun>& runs) {
  const uint64_t page = page_size();
  std::array<uint64_t, 512> entries{};
  for (uint64_t at = begin; at < end;) {
    const uint64_t first = (base + at) / page;
    const uint64_t last = (base + end - 1) / page;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(entries.size(), last - first + 1));
    const ssize_t got = pread(map, entries.data(), n * sizeof(uint64_t), static_cast<off_t>(first * sizeof(uint64_t)));
    if (got != static_cast<ssize_t>(n * sizeof(uint64_t))) {
      return false;
    }
    for (size_t i = 0; i < n && at < end; ++i) {
      const uint64_t next = std::min(end, (first + i + 1) * page - base);
      const uint64_t file_offset = window.file_offset + (at - window.offset);
      const bool joins = !runs.empty() && runs.back().offset + runs.back().size == at &&
                         runs.back().file_offset + runs.back().size == file_offset;
      if (shows_file_page(entries[i]) && joins) {
        runs.back().size += next - at;
      } else if (shows_file_page(entries[i])) {
        runs.push_back({at, file_offset, next - at});
      }
      at = next;
    }
  }
  return true;
}

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : vector_(std::move(other.vector_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      mapped_device_(other.mapped_device_),
      mapped_inode_(other.mapped_inode_),
      mapped_fd_(std::exchange(other.mapped_fd_, -1)),
      region_size_(std::exchange(other.region_size_, 0)),
      windows_(std::move(other.windows_)) {
  other.vector_.clear();
  other.windows_.clear();
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    unmap();
    vector_ = std::move(other.vector_);
    other.vector_.clear();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    mapped_device_ = other.mapped_device_;
    mapped_inode_ = other.mapped_inode_;
    mapped_fd_ = std::exchange(other.mapped_fd_, -1);
    region_size_ = std::exchange(other.region_size_, 0);
    windows_ = std::move(other.windows_);
    other.windows_.clear();
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { unmap(); }

void ByteBuffer::unmap() {
  if (mapping_ != nullptr) {
    munmap(mapping_, region_size_);
    mapping_ = nullptr;
    mapped_size_ = 0;
    region_size_ = 0;
    windows_.clear();
  }
  if (mapped_fd_ >= 0) {
    close(mapped_fd_);
    mapped_fd_ = -1;
  }
}

Result<ByteBuffer> ByteBuffer::map_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return ErrorCode::READ_FAILED;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > SIZE_MAX) {
    close(fd);
    return ErrorCode::UNSUPPORTED;
  }
  const auto size = static_cast<size_t>(info.st_size);
  // Writable but private: writes in place go to copy-on-write pages, never to the file.
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) {
    close(fd);
    return ErrorCode::UNSUPPORTED;
  }
  ByteBuffer buffer;
  buffer.mapping_ = static_cast<uint8_t*>(mapping);
  buffer.mapped_size_ = size;
  buffer.mapped_device_ = info.st_dev;
  buffer.mapped_inode_ = info.st_ino;
  // Kept open so that a save can copy unchanged ranges from the file the mapping shows.
  buffer.mapped_fd_ = fd;
  buffer.region_size_ = round_up_to_page(size);
  buffer.windows_ = {{0, 0, size}};
  return buffer;
}

bool ByteBuffer::maps_file(const std::string& path) const {
  struct stat info {};
  if (mapping_ == nullptr || stat(path.c_str(), &info) != 0) {
    return false;
  }
  return info.st_dev == mapped_device_ && info.st_ino == mapped_inode_;
}

bool ByteBuffer::maps_file(int fd) const {
  struct stat info {};
  if (mapping_ == nullptr || fstat(fd, &info) != 0) {
    return false;
  }
  return info.st_dev == mapped_device_ && info.st_ino == mapped_inode_;
}

std::vector<ByteBuffer::FileRun> ByteBuffer::unchanged_runs(uint64_t offset, uint64_t size) const {
  return clean_runs(offset, size).value_or(std::vector<FileRun>{});
}

std::optional<std::vector<ByteBuffer::FileRun>> ByteBuffer::clean_runs(uint64_t offset, uint64_t size) const {
  std::vector<FileRun> runs;
  if (mapping_ == nullptr || size == 0 || !range_in_bounds(offset, size, mapped_size_)) {
    return runs;
  }
  const int map = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (map < 0) {
    return std::nullopt;
  }
  if (!page_map_reports_flags(map)) {
    close(map);
    return std::nullopt;
  }
  for (const FileRun& window : windows_) {
    const uint64_t begin = std::max(offset, window.offset);
    const uint64_t end = std::min(offset + size, window.offset + window.size);
    if (begin < end && !add_clean_pages(map, reinterpret_cast<uintptr_t>(mapping_), begin, end, window, runs)) {
      close(map);
      return std::nullopt;  // a map that cannot be read tells nothing
    }
  }
  close(map);
  return runs;
}

bool ByteBuffer::shows_file(uint64_t offset, uint64_t size) const {
  return size != 0 && std::any_of(windows_.begin(), windows_.end(), [&](const FileRun& w) {
           return offset < w.offset + w.size && w.offset < offset + size;
         });
}

const uint8_t* ByteBuffer::file_bytes(uint64_t file_offset, uint64_t size) const {
  for (const FileRun& w : windows_) {
    if (file_offset >= w.file_offset && size <= w.size && file_offset - w.file_offset <= w.size - size) {
      const uint64_t offset = w.offset + (file_offset - w.file_offset);
      const std::vector<FileRun> runs = unchanged_runs(offset, size);
      const bool whole = runs.size() == 1 && runs.front().offset == offset && runs.front().size == size;
      return whole ? mapping_ + offset : nullptr;
    }
  }
  return nullptr;
}

void ByteBuffer::keep_private(uint64_t file_offset, uint64_t size) {
  const uint64_t file_end = size > UINT64_MAX - file_offset ? UINT64_MAX : file_offset + size;
  for (const FileRun& window : windows_) {
    const uint64_t begin = std::max(file_offset, window.file_offset);
    const uint64_t end = std::min(file_end, window.file_offset + window.size);
    if (begin < end) {
      make_private(window.offset + (begin - window.file_offset), end - begin);
    }
  }
}

// Copying a page that is mapped replaces its entry, and every other processor running one of
// this process's threads (a save copying the input meanwhile) must then flush it, page by
// page. The pages that still show the file are unmapped first, in one flush for the range
// (they are the file's bytes, nothing is lost), and the copies are then made on unmapped pages
// with no flush at all. Pages of the file that hold private copies already are left alone:
// walking them again costs a sixth of what copying them did. When the page map cannot tell
// which pages those are, every page of the range is made private.
void ByteBuffer::make_private(uint64_t offset, uint64_t size) {
  if (mapping_ == nullptr || size == 0 || !range_in_bounds(offset, size, mapped_size_)) {
    return;
  }
  const uint64_t page = page_size();
  const uint64_t first = offset / page * page;
  const uint64_t end = std::min(round_up_to_page(offset + size), region_size_);
  const std::optional<std::vector<FileRun>> clean = clean_runs(first, std::min(end, mapped_size_) - first);
  std::vector<std::pair<uint64_t, uint64_t>> populated;
  if (!clean) {
    populated.emplace_back(first, end);
  } else {
    for (const FileRun& run : *clean) {
      const uint64_t run_end = std::min(round_up_to_page(run.offset + run.size), end);
      (void)madvise(mapping_ + run.offset, static_cast<size_t>(run_end - run.offset), MADV_DONTNEED);
      populated.emplace_back(run.offset, run_end);
    }
    // Pages outside every window (the zeros a growth added) get theirs in the same go.
    uint64_t at = first;
    for (const FileRun& window : windows_) {
      if (window.offset > at) {
        populated.emplace_back(at / page * page, std::min(round_up_to_page(std::min(window.offset, end)), end));
      }
      at = std::max(at, window.offset + window.size);
      if (at >= end) {
        break;
      }
    }
    if (at < end) {
      populated.emplace_back(at / page * page, end);
    }
  }
  for (const auto& [begin, stop] : populated) {
    if (begin >= stop || madvise(mapping_ + begin, static_cast<size_t>(stop - begin), MADV_POPULATE_WRITE) == 0) {
      continue;
    }
    for (uint64_t page_at = begin; page_at < stop; page_at += page) {
      volatile uint8_t* byte = mapping_ + page_at;
      *byte = *byte;
    }
  }
}

std::vector<ByteBuffer::FileRun> ByteBuffer::clean_pages_of(uint64_t file_offset, uint64_t size) const {
  std::vector<FileRun> pages;
  const uint64_t page = page_size();
  const uint64_t file_end = size > UINT64_MAX - file_offset ? UINT64_MAX : file_offset + size;
  for (const FileRun& window : windows_) {
    const uint64_t begin = std::max(file_offset, window.file_offset);
    const uint64_t end = std::min(file_end, window.file_offset + window.size);
    if (begin >= end) {
      continue;
    }
    const uint64_t first = round_up_to_page(window.offset + (begin - window.file_offset));
    const uint64_t last = (window.offset + (end - window.file_offset)) / page * page;
    if (first < last) {
      const std::vector<FileRun> runs = unchanged_runs(first, last - first);
      pages.insert(pages.end(), runs.begin(), runs.end());
    }
  }
  return pages;
}

void ByteBuffer::replace_window_part(uint64_t offset, uint64_t size, const FileRun* piece) {
  std::vector<FileRun> windows;
  windows.reserve(windows_.size() + 2);
  for (const FileRun& w : windows_) {
    if (offset < w.offset || offset - w.offset >= w.size) {
      windows.push_back(w);
      continue;
    }
    const uint64_t head = offset - w.offset;
    if (head != 0) {
      windows.push_back({w.offset, w.file_offset, head});
    }
    if (piece != nullptr) {
      windows.push_back(*piece);
    }
    const uint64_t tail = head + size;
    if (tail < w.size) {
      windows.push_back({w.offset + tail, w.file_offset + tail, w.size - tail});
    }
  }
  windows_ = std::move(windows);
}

bool ByteBuffer::follow_file_move(const FileRun& run, uint64_t shift) {
  const uint64_t page = page_size();
  const auto in_one_window = [&] {
    return std::any_of(windows_.begin(), windows_.end(), [&](const FileRun& w) {
      return run.offset >= w.offset && run.size <= w.size && run.offset - w.offset <= w.size - run.size &&
             run.file_offset == w.file_offset + (run.offset - w.offset);
    });
  };
  if (mapping_ == nullptr || run.size == 0 || run.offset % page != 0 || run.size % page != 0 ||
      shift % page != 0 || run.file_offset > UINT64_MAX - shift || !in_one_window()) {
    return false;
  }
  // A page written since it was mapped holds bytes no file has.
  const std::vector<FileRun> clean = unchanged_runs(run.offset, run.size);
  if (clean.size() != 1 || clean.front().offset != run.offset || clean.front().size != run.size) {
    return false;
  }
  const FileRun moved{run.offset, run.file_offset + shift, run.size};
  uint8_t* at = mapping_ + run.offset;
  if (mmap(at, run.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, mapped_fd_,
           static_cast<off_t>(moved.file_offset)) != MAP_FAILED) {
    replace_window_part(run.offset, run.size, &moved);
    return true;
  }
  // A failed fixed mapping may have unmapped the pages: they become anonymous ones holding
  // the same bytes, which then no longer count as the file's.
  replace_window_part(run.offset, run.size, nullptr);
  if (mmap(at, run.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0) == MAP_FAILED) {
    return false;
  }
  return read_range(mapped_fd_, at, moved.file_offset, run.size) == 0;
}

bool ByteBuffer::remap(uint64_t length, uint64_t split, uint64_t shift) {
  void* region = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    return false;
  }
  auto* target = static_cast<uint8_t*>(region);
  const uint64_t tail = region_size_ - split;
  if (tail != 0 && mremap(mapping_ + split, tail, tail, MREMAP_MAYMOVE | MREMAP_FIXED, target + split + shift) == MAP_FAILED) {
    munmap(region, length);
    return false;
  }
  if (split != 0 && mremap(mapping_, split, split, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED) {
    if (tail != 0) {
      (void)mremap(target + split + shift, tail, tail, MREMAP_MAYMOVE | MREMAP_FIXED, mapping_ + split);
    }
    munmap(region, length);
    return false;
  }
  mapping_ = target;
  region_size_ = length;
  std::vector<FileRun> moved;
  for (const FileRun& w : windows_) {
    if (w.offset < split) {
      moved.push_back({w.offset, w.file_offset, std::min(w.size, split - w.offset)});
    }
    if (w.offset + w.size > split) {
      const uint64_t skip = split > w.offset ? split - w.offset : 0;
      moved.push_back({w.offset + skip + shift, w.file_offset + skip, w.size - skip});
    }
  }
  windows_ = std::move(moved);
  return true;
}

Status ByteBuffer::insert_zeros(uint64_t offset, uint64_t size) {
  if (offset >= this->size()) {
    return grow(offset + size);
  }
  if (size == 0) {
    return {};
  }
  if (mapping_ != nullptr && size % page_size() == 0) {
    const uint64_t split = offset / page_size() * page_size();
    if (remap(round_up_to_page(mapped_size_ + size), split, size)) {
      // The page that held the hole's start moved behind it: its bytes before the hole go
      // back in front, and zeros take their place.
      uint8_t* moved = mapping_ + split + size;
      const uint64_t head = offset - split;
      std::memcpy(mapping_ + split, moved, head);
      std::memset(moved, 0, head);
      mapped_size_ += size;
      return {};
    }
  }
  const uint64_t old_size = this->size();
  if (mapping_ != nullptr && grow(old_size + size).ok() && mapping_ != nullptr) {
    // Pages cannot move by part of a page: the bytes behind the hole are moved within the
    // mapping, which makes private copies of those pages only. Behind the old end the bytes
    // are zeros already: a large hole there is not touched at all.
    std::memmove(mapping_ + offset + size, mapping_ + offset, old_size - offset);
    std::memset(mapping_ + offset, 0, std::min(size, old_size - offset));
    return {};
  }
  if (!to_vector().ok()) {
    return ErrorCode::MALFORMED;
  }
  // One allocation of the final length, so that the insertion never reallocates.
  try {
    vector_.reserve(vector_.size() + size);
    vector_.insert(vector_.begin() + static_cast<std::ptrdiff_t>(offset), size, 0);
  } catch (const std::bad_alloc&) {
    return ErrorCode::MALFORMED;
  }
  return {};
}

Status ByteBuffer::grow(uint64_t size) {
  if (size <= this->size()) {
    return {};
  }
  if (mapping_ != nullptr) {
    // Past the file's last page the mapping would fault: the new bytes are anonymous pages.
    if (round_up_to_page(size) <= region_size_ || remap(round_up_to_page(size), region_size_, 0)) {
      mapped_size_ = size;
      return {};
    }
  }
  if (!to_vector().ok()) {
    return ErrorCode::MALFORMED;
  }
  try {
    vector_.resize(size, 0);
  } catch (const std::bad_alloc&) {
    return ErrorCode::MALFORMED;
  }
  return {};
}

Status ByteBuffer::to_vector() {
  try {
    (void)vector();
  } catch (const std::bad_alloc&) {
    return ErrorCode::MALFORMED;
  }
  return {};
}

std::vector<uint8_t>& ByteBuffer::vector() {
  if (mapping_ != nullptr) {
    // The copy is made before the mapping goes, so a failed allocation loses nothing.
    std::vector<uint8_t> copy(mapping_, mapping_ + mapped_size_);
    unmap();
    vector_ = std::move(copy);
  }
  return vector_;
}

std::vector<uint8_t> ByteBuffer::take_vector() {
  std::vector<uint8_t> bytes = std::move(vector());
  vector_.clear();
  return bytes;
}

}  // namespace morv
