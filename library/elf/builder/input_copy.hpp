#pragma once
// A copy of the input file made in the background while the build runs, in an unnamed file in
// the directory of the path the image will be saved to. Most of a rebuilt image is the input's
// bytes, at their own offsets or shifted behind a hole, and copying a large file costs as much
// as the whole build: made meanwhile, the save only writes what differs over it and gives it
// the path's name. The file has no name until then, so a build that fails or a process that
// dies leaves nothing behind.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_buffer.hpp"

namespace morv {

class InputCopy {
 public:
  // The input's bytes [file_offset, file_offset + size) go to `position` of the copy.
  using Piece = ByteBuffer::FileRun;

  InputCopy() = default;
  InputCopy(const InputCopy&) = delete;
  InputCopy& operator=(const InputCopy&) = delete;
  ~InputCopy();

  // Starts copying the pieces of `input` beside `path`. Nothing starts when the path exists (a
  // file there keeps its inode: the ordinary save writes over it), when the file system has no
  // unnamed files, or when no thread can be started.
  void start(const std::string& path, int input, std::vector<Piece> pieces);

  // The input's bytes are to lie elsewhere (a hole moved them): the copy goes on with these
  // pieces, keeping what it has already copied to the same places.
  void follow(std::vector<Piece> pieces);

  // Waits for the copy: the unnamed file, or -1 when there is none (never started, or it
  // failed). The descriptor stays this object's.
  int finish();
  // A copy was started and has not failed so far.
  bool copying() const { return file_ >= 0; }

  // True when the finished copy holds the input's bytes [file_offset, file_offset + size) at
  // `position`.
  bool holds(uint64_t position, uint64_t file_offset, uint64_t size) const;

  // Names the file `path`; false when that fails (the path appeared meanwhile, or /proc is not
  // mounted), and then the caller saves the ordinary way.
  bool link(const std::string& path);

 private:
  struct Planned {
    Piece piece;
    uint64_t done = 0;  // bytes of the piece copied so far
  };

  // Room in the copy for every piece; false when the file system has none.
  bool reserve(const std::vector<Piece>& pieces);
  void run();
  void stop();
  void discard();

  int file_ = -1;
  int input_ = -1;
  std::vector<Planned> plan_;
  int error_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread copier_;
};

}  // namespace morv
