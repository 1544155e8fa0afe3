#include "elf/builder/image_output.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "core/byte_buffer.hpp"
#include "elf/builder/file_copy.hpp"

namespace morv {
namespace {

// Ranges shorter than this are copied: a reference costs a system call at the save.
constexpr uint64_t MIN_REFERENCE = 4096;

uint64_t page_size() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

// Drops [begin, end) from position-ordered ranges, splitting those it cuts through; `later`
// gives the part of a range that starts `by` bytes into it.
template <class Range, class Later>
void cut_ranges(std::vector<Range>& ranges, uint64_t begin, uint64_t end, Later later) {
  std::vector<Range> kept;
  kept.reserve(ranges.size() + 1);
  for (const Range& r : ranges) {
    const uint64_t r_end = r.position + r.size;
    if (r_end <= begin || r.position >= end) {
      kept.push_back(r);
      continue;
    }
    if (r.position < begin) {
      Range head = r;
      head.size = begin - r.position;
      kept.push_back(head);
    }
    if (r_end > end) {
      Range tail = later(r, end - r.position);
      tail.position = end;
      tail.size = r_end - end;
      kept.push_back(tail);
    }
  }
  ranges = std::move(kept);
}

}  // namespace

ImageOutput::~ImageOutput() {
  if (data_ != nullptr) {
    munmap(data_, capacity_);
  }
  if (file_ >= 0) {
    close(file_);
  }
}

// Anonymous pages: zero until written, and no memory at all until touched, so an image whose
// bytes are mostly file ranges costs only address space. Growing moves pages, never bytes.
bool ImageOutput::grow_capacity(uint64_t capacity) {
  if (capacity <= capacity_) {
    return true;
  }
  const uint64_t page = page_size();
  uint64_t wanted = std::max({capacity, capacity_ * 2, uint64_t{1} << 16});
  if (wanted > UINT64_MAX - page || wanted > SIZE_MAX / 2) {
    return false;
  }
  wanted = (wanted + page - 1) / page * page;
  void* moved = data_ == nullptr
                    ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) {
    return false;
  }
  data_ = static_cast<uint8_t*>(moved);
  capacity_ = wanted;
  return true;
}

bool ImageOutput::grow_to(uint64_t size) {
  if (size > capacity_ && !grow_capacity(size)) {
    failed_ = true;
    return false;
  }
  size_ = std::max(size_, size);
  return true;
}

ImageOutput& ImageOutput::write(const void* data, size_t length) {
  if (length == 0) {
    return *this;
  }
  if (length > UINT64_MAX - position_) {
    failed_ = true;
    return *this;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::less<const uint8_t*> before;
  const bool from_source = source_ != nullptr && source_->is_mapped() && length >= MIN_REFERENCE &&
                           !before(bytes, source_->data()) && before(bytes, source_->data() + source_->size());
  std::vector<ByteBuffer::FileRun> clean;
  if (from_source && file_ < 0) {
    file_ = fcntl(source_->file_descriptor(), F_DUPFD_CLOEXEC, 0);  // the ranges' own handle
  }
  if (from_source && file_ >= 0) {
    clean = source_->unchanged_runs(static_cast<uint64_t>(bytes - source_->data()), length);
  }
  // The parts still the file's become references; whatever lies between them is copied, or,
  // where allowed, referred to where it lies.
  const uint64_t start = position_;
  const uint64_t base = from_source ? static_cast<uint64_t>(bytes - source_->data()) : 0;
  const auto between = [&](uint64_t from, uint64_t to) {
    position_ = start + from;
    if (from_source && memory_allowed_ && to - from >= MIN_REFERENCE) {
      refer(bytes + from, to - from);
    } else {
      copy(bytes + from, static_cast<size_t>(to - from));
    }
  };
  uint64_t done = 0;
  for (const ByteBuffer::FileRun& run : clean) {
    if (run.size < MIN_REFERENCE) {
      continue;
    }
    between(done, run.offset - base);
    position_ = start + (run.offset - base);
    reference(run.file_offset, run.size);
    done = run.offset - base + run.size;
  }
  between(done, length);
  position_ = start + length;
  return *this;
}

void ImageOutput::copy(const uint8_t* data, size_t length) {
  if (length == 0 || failed_) {
    return;
  }
  // Growing may move the pages; a source inside them is found again by offset. Its bytes are
  // the image's own only once the memory ranges are in.
  const std::less<const uint8_t*> before;
  const bool inside = data_ != nullptr && !before(data, data_) && before(data, data_ + size_);
  if (inside) {
    copy_memory_ranges_in();
  }
  const uint64_t source_offset = inside ? static_cast<uint64_t>(data - data_) : 0;
  if (!grow_to(position_ + length)) {
    return;
  }
  std::memmove(data_ + position_, inside ? data_ + source_offset : data, length);
  cut(position_, position_ + length);
}

void ImageOutput::reference(uint64_t file_offset, uint64_t length) {
  if (!grow_to(position_ + length)) {
    return;
  }
  cut(position_, position_ + length);
  const auto at = std::find_if(ranges_.begin(), ranges_.end(),
                               [this](const FileRange& r) { return r.position > position_; });
  const auto joined = [](const FileRange& a, const FileRange& b) {
    return a.position + a.size == b.position && a.file_offset + a.size == b.file_offset;
  };
  auto placed = ranges_.insert(at, FileRange{position_, file_offset, length});
  if (placed != ranges_.begin() && joined(*std::prev(placed), *placed)) {
    std::prev(placed)->size += placed->size;
    placed = std::prev(ranges_.erase(placed));
  }
  if (std::next(placed) != ranges_.end() && joined(*placed, *std::next(placed))) {
    placed->size += std::next(placed)->size;
    ranges_.erase(std::next(placed));
  }
}

void ImageOutput::refer(const uint8_t* data, uint64_t length) {
  if (length == 0 || failed_ || !grow_to(position_ + length)) {
    return;
  }
  cut(position_, position_ + length);
  const auto at = std::find_if(memory_.begin(), memory_.end(),
                               [this](const MemoryRange& r) { return r.position > position_; });
  memory_.insert(at, MemoryRange{position_, data, length});
}

void ImageOutput::copy_memory_ranges_in() const {
  for (const MemoryRange& r : memory_) {
    std::memcpy(data_ + r.position, r.data, r.size);
  }
  memory_.clear();
}

void ImageOutput::cut(uint64_t begin, uint64_t end) {
  cut_ranges(memory_, begin, end, [](MemoryRange r, uint64_t by) {
    r.data += by;
    return r;
  });
  cut_ranges(ranges_, begin, end, [](FileRange r, uint64_t by) {
    r.file_offset += by;
    return r;
  });
}

int ImageOutput::read_range(const FileRange& range) {
  // EIO: the file is shorter than when it was read.
  return morv::read_range(file_, data_ + range.position, range.file_offset, range.size);
}

}  // namespace morv
