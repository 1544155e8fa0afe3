#include "core/beside_work.hpp"

#include <new>
#include <system_error>
#include <utility>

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
  if (thread_.joinable()) {
    thread_.join();
  }
}

void BesideWork::finish() {
  if (thread_.joinable()) {
    thread_.join();
  }
  if (!done_) {
    work_();
    done_ = true;
  }
}

}  // namespace morv
