#pragma once
// A copy of the input file made in the background while the build runs, in an unnamed file in
// the directory of the path the image will be saved to. Most of a rebuilt image is the input's
// bytes at their own offsets, and copying a large file costs as much as the whole build: made
// meanwhile, the save only writes what changed over it and gives it the path's name. The file
// has no name until then, so a build that fails or a process that dies leaves nothing behind.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace morv {

class InputCopy {
 public:
  InputCopy() = default;
  InputCopy(const InputCopy&) = delete;
  InputCopy& operator=(const InputCopy&) = delete;
  ~InputCopy();

  // Starts copying the first `size` bytes of `input` beside `path`. Nothing starts when the path
  // exists (a file there keeps its inode: the ordinary save writes over it), when the file
  // system has no unnamed files, or when no thread can be started.
  void start(const std::string& path, int input, uint64_t size);

  // Waits for the copy: the unnamed file, holding the input's first `size` bytes, or -1 when
  // there is none. The descriptor stays this object's.
  int finish();

  // Names the file `path`; false when that fails (the path appeared meanwhile, or /proc is not
  // mounted), and then the caller saves the ordinary way.
  bool link(const std::string& path);

  uint64_t size() const { return size_; }

 private:
  void discard();

  int file_ = -1;
  int input_ = -1;
  uint64_t size_ = 0;
  int error_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread copier_;
};

}  // namespace morv
