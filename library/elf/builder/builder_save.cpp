// Saving the image over a path. The path may be the very file the Binary was read from, so it
// is never truncated before the new bytes are known to fit: the new length is reserved first,
// then written, then the file is cut to it. The file keeps its inode (links, owner and mode);
// a file this save created is removed again when the save fails.
//
// The image's file ranges are bytes of the input that nothing changed: a new file gets them
// copied file to file, and the input itself, rewritten in place, keeps them where they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "core/byte_buffer.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/file_copy.hpp"
#include "elf/builder/likely_moves.hpp"
#include "elf/data_handler.hpp"

namespace morv {
namespace {

constexpr uint64_t CHUNK = 1 << 20;

struct OpenedFile {
  int fd = -1;
  bool created = false;
};

OpenedFile open_for_writing(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // a file that may be written, not read
  }
  if (fd >= 0 || errno != ENOENT) {
    return {fd, false};
  }
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return {fd, fd >= 0};
}

bool same_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return a >= 0 && b >= 0 && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Writes `size` bytes at `position` over a file whose bytes before `compared` may already be
// the image's (the end of the old file, or where its bytes stop lining up with the image),
// leaving alone every chunk there that holds the same bytes: a rewrite in place touches only
// what changed. 0 or the first errno.
int write_bytes(int fd, const uint8_t* data, uint64_t position, uint64_t size, uint64_t compared,
                std::vector<uint8_t>& old) {
  for (uint64_t at = position; at < position + size; at += CHUNK) {
    const uint64_t n = std::min<uint64_t>(CHUNK, position + size - at);
    const uint8_t* bytes = data + (at - position);
    if (at < compared && n <= compared - at) {
      old.resize(static_cast<size_t>(n));
      if (::pread(fd, old.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n) &&
          std::memcmp(old.data(), bytes, n) == 0) {
        continue;
      }
    }
    if (const int error = write_range(fd, bytes, at, n); error != 0) {
      return error;
    }
  }
  return 0;
}

// Over the input, where a moved range can be written from: the Binary's own copies of those
// file bytes, by the position the range takes.
using MovedSources = std::unordered_map<uint64_t, const uint8_t*>;

// What the file being written holds before the image goes over it: over the input, ranges
// that did not move are left and moved ones come from `moved`; over a copy of the input,
// ranges it holds are left and the rest are copied in; over anything else, every range is
// copied in.
struct Base {
  bool over_input = false;
  const InputCopy* copy = nullptr;
  // Over the input: the moved ranges were written already (see ForwardShift).
  bool moved_written = false;
};

// The image's bytes in [begin, end), where no file range lies: its own bytes, and those of its
// memory ranges where they lie (each lies wholly inside, being disjoint from the file ranges).
// 0 or the first errno.
int write_own_bytes(int fd, const ImageOutput& image, uint64_t begin, uint64_t end, uint64_t compared,
                    std::vector<uint8_t>& old) {
  uint64_t at = begin;
  for (const ImageOutput::MemoryRange& r : image.memory_ranges()) {
    if (r.position < begin || r.position >= end) {
      continue;
    }
    if (const int error = write_bytes(fd, image.own_bytes() + at, at, r.position - at, compared, old); error != 0) {
      return error;
    }
    // The Binary's changed pages: they seldom equal what the file holds there.
    if (const int error = write_range(fd, r.data, r.position, r.size); error != 0) {
      return error;
    }
    at = r.position + r.size;
  }
  return write_bytes(fd, image.own_bytes() + at, at, end - at, compared, old);
}

// The image in position order: its own bytes and memory ranges, and its file ranges copied from
// the input, left where they lie or written from `moved`. 0 or the first errno.
int write_image(int fd, const ImageOutput& image, uint64_t compared, Base base, const MovedSources& moved) {
  std::vector<uint8_t> old;
  uint64_t at = 0;
  for (const ImageOutput::FileRange& range : image.file_ranges()) {
    int error = write_own_bytes(fd, image, at, range.position, compared, old);
    const bool left = base.copy != nullptr ? base.copy->holds(range.position, range.file_offset, range.size)
                                           : base.over_input && (range.position == range.file_offset || base.moved_written);
    if (error == 0 && !left && base.over_input) {
      const auto source = moved.find(range.position);
      // Bytes that moved seldom equal what lies where they go: no comparing first.
      error = source == moved.end() ? EIO : write_range(fd, source->second, range.position, range.size);
    } else if (error == 0 && !left) {
      error = copy_from_file(fd, image.file_descriptor(), range.position, range.file_offset, range.size);
    }
    if (error != 0) {
      return error;
    }
    at = range.position + range.size;
  }
  return write_own_bytes(fd, image, at, image.size(), compared, old);
}

// Over the input, a range is left in place only where it already lies. The pages the Binary
// still maps from the file get private copies wherever the file will change, so its bytes stay
// what they were; a range that moved is then written from those copies, or, where the Binary
// holds none, read in before the first byte of the file changes. Cutting the file drops even
// private copies past its new end, so a file that shrinks has its mapping copied whole first.
int prepare_in_place(ImageOutput& image, ByteBuffer* mapped, uint64_t old_size, MovedSources& moved) {
  if (mapped != nullptr && image.size() < old_size && !mapped->to_vector()) {
    return ENOMEM;
  }
  const auto stays = [](const ImageOutput::FileRange& r) { return r.position == r.file_offset; };
  if (mapped != nullptr && mapped->is_mapped()) {
    for (const ImageOutput::FileRange& range : image.file_ranges()) {
      if (const uint8_t* bytes = stays(range) ? nullptr : mapped->file_bytes(range.file_offset, range.size)) {
        moved[range.position] = bytes;
      }
    }
    uint64_t at = 0;
    for (const ImageOutput::FileRange& range : image.file_ranges()) {
      if (stays(range)) {
        mapped->keep_private(at, range.position - at);
        at = range.position + range.size;
      }
    }
    mapped->keep_private(at, old_size - std::min(at, old_size));
    if (image.size() > old_size && old_size > 0) {
      // The file's last page also shows what the file grows by behind its old end.
      mapped->keep_private(old_size - 1, 1);
    }
  }
  return image.read_ranges_in([&](const auto& r) { return !stays(r) && !moved.contains(r.position); });
}

// A rewrite in place whose moved ranges all lie whole pages behind their bytes in the input, as
// after a hole was inserted: they are written from the file itself, the last range first and
// each from its end backwards through a small buffer, so that no byte is read after it was
// written over. The Binary's clean pages that show a moved range are mapped from its new place
// afterwards and every other page the file changes under gets a private copy first: its view
// survives without a copy of the moved bytes.
class ForwardShift {
 public:
  // Whether every moved range of the image lies whole pages behind its bytes.
  static bool fits(const ImageOutput& image) {
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return std::all_of(image.file_ranges().begin(), image.file_ranges().end(), [&](const ImageOutput::FileRange& r) {
      return r.position == r.file_offset || (r.position > r.file_offset && (r.position - r.file_offset) % page == 0);
    });
  }

  ForwardShift(const ImageOutput& image, ByteBuffer* mapped) : image_(image), mapped_(mapped) {}

  // Where the image stops lining up with the old file: the first range that moved.
  uint64_t first_moved() const {
    for (const ImageOutput::FileRange& r : image_.file_ranges()) {
      if (r.position != r.file_offset) {
        return r.position;
      }
    }
    return UINT64_MAX;
  }

  // Before the file changes: which pages follow their bytes, and private copies of the rest.
  void prepare(uint64_t old_size) {
    if (mapped_ == nullptr || !mapped_->is_mapped()) {
      return;
    }
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    std::vector<std::pair<uint64_t, uint64_t>> kept;  // file bytes whose pages keep showing them
    const auto& ranges = image_.file_ranges();
    for (size_t i = 0; i < ranges.size(); ++i) {
      const ImageOutput::FileRange& r = ranges[i];
      if (r.position == r.file_offset) {
        const uint64_t first = (r.file_offset + page - 1) / page * page;
        const uint64_t last = (r.file_offset + r.size) / page * page;
        if (first < last) {
          kept.emplace_back(first, last);
        }
        continue;
      }
      for (const ByteBuffer::FileRun& run : mapped_->clean_pages_of(r.file_offset, r.size)) {
        followers_.push_back({run, i});
      }
    }
    // Each follower costs a mapping of its own: past a few thousand they are copied instead.
    if (followers_.size() > MAX_FOLLOWERS) {
      followers_.clear();
    }
    for (const Follower& f : followers_) {
      kept.emplace_back(f.run.file_offset, f.run.file_offset + f.run.size);
    }
    std::sort(kept.begin(), kept.end());
    uint64_t at = 0;
    for (const auto& [begin, end] : kept) {
      if (begin > at) {
        mapped_->keep_private(at, std::min(begin, old_size) - std::min(at, old_size));
      }
      at = std::max(at, end);
    }
    if (at < old_size) {
      mapped_->keep_private(at, old_size - at);
    }
  }

  // Writes the moved ranges. 0 or the first errno.
  int write(int fd) {
    const auto& ranges = image_.file_ranges();
    written_from_.clear();
    for (const ImageOutput::FileRange& r : ranges) {
      written_from_.push_back(r.position + r.size);
    }
    std::vector<uint8_t> bounce;
    for (size_t i = ranges.size(); i-- > 0;) {
      const ImageOutput::FileRange& r = ranges[i];
      if (r.position == r.file_offset) {
        continue;
      }
      bounce.resize(static_cast<size_t>(std::min(CHUNK, r.size)));
      while (written_from_[i] > r.position) {
        const uint64_t n = std::min(CHUNK, written_from_[i] - r.position);
        const uint64_t start = written_from_[i] - n;
        int error = read_range(image_.file_descriptor(), bounce.data(), r.file_offset + (start - r.position), n);
        if (error == 0) {
          error = write_range(fd, bounce.data(), start, n);
        }
        if (error != 0) {
          return error;
        }
        written_from_[i] = start;
      }
    }
    return 0;
  }

  // After the writes, and after a failed one too: the pages whose bytes now lie elsewhere are
  // mapped from there. Of a range written part way, the pages below the written part still lie
  // where they were (the move is at least a page), so only those above follow. false when a
  // page could not follow.
  bool follow() {
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    bool followed = true;
    for (const Follower& f : followers_) {
      const ImageOutput::FileRange& r = image_.file_ranges()[f.range];
      const uint64_t moved_from = r.file_offset + (written_from_[f.range] - r.position);
      const uint64_t first = std::max(f.run.file_offset, (moved_from + page - 1) / page * page);
      if (first >= f.run.file_offset + f.run.size) {
        continue;
      }
      const ByteBuffer::FileRun part{f.run.offset + (first - f.run.file_offset), first,
                                     f.run.file_offset + f.run.size - first};
      followed = mapped_->follow_file_move(part, r.position - r.file_offset) && followed;
    }
    return followed;
  }

 private:
  static constexpr size_t MAX_FOLLOWERS = 4096;
  struct Follower {
    ByteBuffer::FileRun run;
    size_t range = 0;
  };

  const ImageOutput& image_;
  ByteBuffer* mapped_ = nullptr;
  std::vector<Follower> followers_;
  std::vector<uint64_t> written_from_;  // per file range: the first position written
};

// Reserves the image's length in a regular file, writes it and cuts the file to it; a file
// system without preallocation gets the bytes written directly. 0 or an errno.
int save_to(int fd, ImageOutput& image, ByteBuffer* input) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return errno;
  }
  const bool regular = S_ISREG(st.st_mode);
  const uint64_t old_size = regular ? static_cast<uint64_t>(st.st_size) : 0;
  const bool over_input = same_file(fd, image.file_descriptor());
  ByteBuffer* mapped = input != nullptr && input->maps_file(fd) ? input : nullptr;
  if (mapped != nullptr && image.size() < old_size) {
    image.copy_memory_ranges_in();  // the Binary's pages are about to move into a vector
  }
  // A file that shrinks has its mapping copied whole first, which the shift does not do.
  const bool shift = over_input && image.size() >= old_size && ForwardShift::fits(image);
  ForwardShift shifted(image, mapped);
  MovedSources moved;
  if (shift) {
    shifted.prepare(old_size);
  } else if (over_input || mapped != nullptr) {
    if (const int error = prepare_in_place(image, mapped, old_size, moved); error != 0) {
      return error;
    }
  }
  if (regular) {
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(image.size()));
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
      // A reservation that failed part way may have grown the file: give it its length back.
      (void)::ftruncate(fd, st.st_size);
      return reserved;
    }
  }
  int error = shift ? shifted.write(fd) : 0;
  if (error == 0) {
    // Behind the first moved range the old bytes lie elsewhere: comparing them would be vain.
    const uint64_t compared = shift ? std::min(old_size, shifted.first_moved()) : old_size;
    error = write_image(fd, image, compared, Base{over_input, nullptr, shift}, moved);
  }
  if (error == 0 && regular && ::ftruncate(fd, static_cast<off_t>(image.size())) != 0) {
    error = errno;
  }
  if (shift && !shifted.follow() && error == 0) {
    error = ENOMEM;
  }
  return error;
}

// Over the unnamed copy of the input: only what differs is written. 0 or an errno.
int save_over_copy(int fd, const ImageOutput& image, const InputCopy& copy) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return errno;
  }
  const auto copied = static_cast<uint64_t>(st.st_size);
  if (image.size() > copied) {
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(image.size()));
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
      return reserved;
    }
  }
  if (const int error = write_image(fd, image, copied, Base{false, &copy}, {}); error != 0) {
    return error;
  }
  return ::ftruncate(fd, static_cast<off_t>(image.size())) == 0 ? 0 : errno;
}

}  // namespace

void Builder::prepare_save(const std::string& path) {
  const DataHandler* data = binary_.data_handler();
  if (data != nullptr && data->buffer().is_mapped()) {
    CopyPlan plan = plan_input_copy(binary_, data->buffer(), config_);
    copy_skips_ = std::move(plan.skipped);
    input_copy_.start(path, data->buffer().file_descriptor(), std::move(plan.pieces));
  }
  // The image can write the Binary's changed pages from where they lie: nothing changes them
  // after the build, and a save that moves the Binary's bytes into a vector copies them in first.
  output_.allow_memory_ranges(true);
}

void Builder::follow_input_moves() {
  const DataHandler* data = binary_.data_handler();
  if (data != nullptr && data->buffer().is_mapped()) {
    input_copy_.follow(pieces_outside(data->buffer().file_windows(), copy_skips_));
  }
}

Status Builder::write(const std::string& path) {
  // A copy that fails in any way leaves the path alone: the ordinary save then runs and
  // reports what goes wrong.
  if (const int copy = input_copy_.finish();
      copy >= 0 && save_over_copy(copy, output_, input_copy_) == 0 && input_copy_.link(path)) {
    return {};
  }
  const OpenedFile file = open_for_writing(path);
  if (file.fd < 0) {
    log_error("Can't open {}!", path);
    return ErrorCode::BUILD_FAILED;
  }
  ByteBuffer* input = binary_.data_handler() != nullptr ? &binary_.data_handler()->buffer() : nullptr;
  int error = save_to(file.fd, output_, input);
  // Some file systems report a full disk only when the file is closed.
  if (::close(file.fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0) {
    return {};
  }
  log_error("Can't write the image to {}: {}", path, std::strerror(error));
  if (file.created) {
    ::unlink(path.c_str());
  }
  return ErrorCode::BUILD_FAILED;
}

}  // namespace morv
