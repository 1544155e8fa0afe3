/*
 * Copies planned ranges of one file into an unnamed file on a background thread, so that the
 * result can later be given a path. start() opens the files and hands the pieces to follow(),
 * which stops the thread, carries over progress that still fits the new plan and runs again. The
 * thread writes plan_ and error_ without a lock, so the other methods may touch them only after a
 * join: finish() comes before holds() and link().
 */
#include "elf/builder/input_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "elf/builder/file_copy.hpp"

namespace morv {
namespace {

// Small enough that a build which must redirect or drop the copy waits little for it.
constexpr uint64_t STEP = uint64_t{4} << 20;

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The unsigned difference may wrap when a piece moves towards the start, but equal shifts still
// compare equal.
bool same_shift(const InputCopy::Piece& a, const InputCopy::Piece& b) {
  return a.offset - a.file_offset == b.offset - b.file_offset;
}

// How many leading bytes of `piece` the copied bytes `copied` already hold.
uint64_t copied_prefix(const InputCopy::Piece& piece, const InputCopy::Piece& copied) {
  if (!same_shift(piece, copied) || piece.file_offset < copied.file_offset ||
      piece.file_offset >= copied.file_offset + copied.size) {
    return 0;
  }
  // With file bytes [0, 0x5000) copied, a piece of 0x4000 bytes from 0x2000 at the same shift
  // already has 0x3000 of them.
  return std::min(piece.size, copied.file_offset + copied.size - piece.file_offset);
}

// `inner` lies within `outer` at the same shift.
bool within(const InputCopy::Piece& inner, const InputCopy::Piece& outer) {
  return same_shift(inner, outer) && inner.file_offset >= outer.file_offset &&
         inner.file_offset + inner.size <= outer.file_offset + outer.size;
}

}  // namespace

InputCopy::~InputCopy() { discard(); }

void InputCopy::stop() {
  stop_ = true;
  if (copier_.joinable()) {
    copier_.join();
  }
  // Cleared after the join, or the next run() would return at once.
  stop_ = false;
}

void InputCopy::discard() {
  stop();
  if (file_ >= 0) {
    ::close(file_);
    file_ = -1;
  }
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  plan_.clear();
}

bool InputCopy::reserve(const std::vector<Piece>& pieces) {
  uint64_t end = 0;
  for (const Piece& piece : pieces) {
    end = std::max(end, piece.offset + piece.size);
  }
  const int error = ::posix_fallocate(file_, 0, static_cast<off_t>(end));
  return error == 0 || error == EOPNOTSUPP || error == EINVAL;  // else the writes find out
}

void InputCopy::run() {
  for (Planned& planned : plan_) {
    const Piece& piece = planned.piece;
    while (error_ == 0 && planned.done < piece.size) {
      if (stop_) {
        return;
      }
      const uint64_t n = std::min(STEP, piece.size - planned.done);
      error_ = copy_from_file(file_, input_, piece.offset + planned.done, piece.file_offset + planned.done, n);
      // Counts a step only once it succeeded, so `done` is always a gapless prefix that follow()
      // can trust.
      planned.done += error_ == 0 ? n : 0;
    }
  }
}

void InputCopy::start(const std::string& path, int input, std::vector<Piece> pieces) {
  discard();
  struct stat st {};
  // lstat() makes even a dangling symbolic link count as an existing path.
  if (input < 0 || pieces.empty() || path.empty() || ::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
    return;
  }
  file_ = ::open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // An own duplicate, which discard() can close without touching the caller's descriptor.
  input_ = ::fcntl(input, F_DUPFD_CLOEXEC, 0);
  if (file_ < 0 || input_ < 0) {
    discard();
    return;
  }
  error_ = 0;
  follow(std::move(pieces));
}

void InputCopy::follow(std::vector<Piece> pieces) {
  if (file_ < 0) {
    return;
  }
  // The join must come before error_ and plan_ are read.
  stop();
  if (error_ != 0 || !reserve(pieces)) {
    discard();
    return;
  }
  std::vector<Planned> plan;
  for (const Piece& piece : pieces) {
    plan.push_back({piece, 0});
    for (const Planned& old : plan_) {
      // The old piece cut down to the bytes really copied.
      const Piece copied{old.piece.offset, old.piece.file_offset, old.done};
      plan.back().done = std::max(plan.back().done, copied_prefix(piece, copied));
    }
  }
  plan_ = std::move(plan);
  try {
    copier_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    discard();
  }
}

int InputCopy::finish() {
  if (copier_.joinable()) {
    copier_.join();
  }
  if (error_ != 0) {
    discard();
  }
  return file_;
}

bool InputCopy::holds(uint64_t position, uint64_t file_offset, uint64_t size) const {
  const Piece wanted{position, file_offset, size};
  return std::any_of(plan_.begin(), plan_.end(), [&wanted](const Planned& p) {
    return p.done == p.piece.size && within(wanted, p.piece);
  });
}

bool InputCopy::link(const std::string& path) {
  if (file_ < 0) {
    return false;
  }
  // An O_TMPFILE file gets its name through its /proc link, which linkat() must follow; an
  // existing path is not replaced.
  const std::string self = "/proc/self/fd/" + std::to_string(file_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return false;
  }
  // Some file systems report a full disk only when the file is closed: the name goes again.
  const int file = file_;
  // Cleared first, so that discard() cannot close the same descriptor twice.
  file_ = -1;
  if (::close(file) != 0) {
    ::unlink(path.c_str());
    return false;
  }
  discard();
  return true;
}

}  // namespace morv
