/*
 * Runs work on a second thread when asked and possible, and otherwise in finish(), on the caller's
 * thread. Slicing builds on this, keeping slice 0 for the caller.
 */
#include "core/beside_work.hpp"

#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace morv {

BesideWork::BesideWork(std::function<void()> work, bool beside) : work_(std::move(work)) {
  if (!beside) {
    return;
  }
  try {
    thread_ = std::thread([this] {
      try {
        work_();
        done_ = true;
      } catch (const std::bad_alloc&) {
      }
    });
  } catch (const std::system_error&) {
  }
}

BesideWork::~BesideWork() {
  // Destroying a joinable std::thread would terminate the process.
  if (thread_.joinable()) {
    thread_.join();
  }
}

void BesideWork::finish() {
  if (thread_.joinable()) {
    thread_.join();
  }
  // Read only after the join, so it cannot race; work cut short by bad_alloc runs again from its
  // start.
  if (!done_) {
    work_();
    done_ = true;
  }
}

void run_in_slices(size_t count, size_t slices, const std::function<void(size_t, size_t, size_t)>& work) {
  const auto part = [count, slices, &work](size_t slice) {
    // Ten items in 3 slices give 0-3, 3-6 and 6-10, with no gap or overlap.
    work(slice, count * slice / slices, count * (slice + 1) / slices);
  };
  std::vector<std::unique_ptr<BesideWork>> beside;
  beside.reserve(slices);
  for (size_t slice = 1; slice < slices; ++slice) {
    beside.push_back(std::make_unique<BesideWork>([&part, slice] { part(slice); }, true));
  }
  if (slices > 0) {
    part(0);
  }
  for (auto& work_beside : beside) {
    work_beside->finish();
  }
}

}  // namespace morv
