#pragma once
// Work that needs nothing the calling thread does meanwhile runs on a thread of its own, so a
// large table's sort or hash costs the caller no time. Where no thread can be had, or the work
// ran out of memory there, finish() does it on the calling thread. The work must not log (the
// logger serves one thread), must read nothing the caller changes before finish(), and must
// give the same result when it runs again from the start after stopping part way.
#include <cstddef>
#include <functional>
#include <thread>

namespace morv {

class BesideWork {
 public:
  // Starts `work` on a thread of its own when `beside`; otherwise finish() does it.
  BesideWork(std::function<void()> work, bool beside);
  BesideWork(const BesideWork&) = delete;
  BesideWork& operator=(const BesideWork&) = delete;
  ~BesideWork();

  // Waits for the work, or does it here; what the work throws here reaches the caller.
  void finish();

 private:
  std::function<void()> work_;
  bool done_ = false;
  std::thread thread_;
};

// Runs work(slice, begin, end) over `slices` equal parts of [0, count): the first part on the
// calling thread, each other on a thread of its own (done here where none can be had). The
// parts share nothing but what the work makes them share; the same rules hold as above.
void run_in_slices(size_t count, size_t slices, const std::function<void(size_t, size_t, size_t)>& work);

}  // namespace morv
