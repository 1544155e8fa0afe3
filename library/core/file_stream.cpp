#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "core/binary_stream.hpp"
#include "core/bounds.hpp"
#include "core/huge_pages.hpp"
#include "core/logger.hpp"

namespace morv {
FileStream::FileStream(std::ifstream file, uint64_t size)
    : BinaryStream(StreamKind::STREAM_FILE), file_(std::move(file)), size_(size) {}

Result<std::unique_ptr<FileStream>> FileStream::open(const std::string& path) {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    log_error("Can't open '{}'", path);
    return ErrorCode::READ_FAILED;
  }
  // A file whose size cannot be measured (a pipe, some pseudo files) has no
  // size to bound the reads by.
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  file.seekg(0, std::ios::beg);
  if (end < 0 || !file) {
    return ErrorCode::READ_FAILED;
  }
  return std::unique_ptr<FileStream>(new FileStream(std::move(file), static_cast<uint64_t>(end)));
}

Result<const uint8_t*> FileStream::pointer_at(uint64_t, uint64_t, uint64_t) const {
  return ErrorCode::UNSUPPORTED;
}

Status FileStream::copy_at(void* destination, uint64_t offset, uint64_t size, uint64_t) const {
  if (!range_in_bounds(offset, size, size_) || (destination == nullptr && size != 0)) {
    return ErrorCode::READ_FAILED;
  }
  file_.clear();
  const std::streampos saved = file_.tellg();
  file_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  file_.read(static_cast<char*>(destination), static_cast<std::streamsize>(size));
  // A file that shrank since it was measured gives fewer bytes than asked.
  const bool complete = file_.gcount() == static_cast<std::streamsize>(size);
  file_.clear();
  file_.seekg(saved);
  return complete ? Status() : Status(ErrorCode::READ_FAILED);
}

Status FileStream::peek_data(std::vector<uint8_t>& out, uint64_t offset, uint64_t size,
                             uint64_t) const {
  if (size == 0) {
    return {};
  }
  if (!readable_range(offset, size, size_)) {
    return ErrorCode::READ_FAILED;
  }
  constexpr uint64_t chunk = uint64_t{1} << 24;
  // The bytes go through a small buffer that stays in the cache and are appended, so the
  // result is written once instead of being zeroed first.
  constexpr uint64_t piece = uint64_t{1} << 20;
  out.clear();
  try {
    out.reserve(std::min(chunk, size));
    std::vector<uint8_t> buffer(std::min(piece, size));
    while (out.size() < size) {
      const uint64_t done = out.size();
      const uint64_t step = std::min(piece, size - done);
      // Once the first chunk has really been read the measured size is trusted, and the rest
      // is read into one allocation instead of regrowing the vector chunk by chunk.
      if (done == chunk) {
        out.reserve(size);
        advise_huge_pages(out.data(), size);
      }
      if (!copy_at(buffer.data(), offset + done, step)) {
        return ErrorCode::READ_FAILED;
      }
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(step));
    }
  } catch (const std::exception&) {
    return ErrorCode::READ_FAILED;
  }
  return {};
}

Result<std::vector<uint8_t>> FileStream::read_all() const {
  std::vector<uint8_t> bytes;
  if (!peek_data(bytes, 0, size_)) {
    return ErrorCode::READ_FAILED;
  }
  return bytes;
}

}  // namespace morv
