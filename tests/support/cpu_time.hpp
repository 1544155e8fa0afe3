#pragma once
// The processor time this process spent since a point: what the hostile-input tests bound. Wall
// time would not do, as AddressSanitizer under a parallel ctest stretches it by whole factors.
#include <ctime>

namespace morv::test {

class CpuStopwatch {
 public:
  double seconds() const { return static_cast<double>(std::clock() - start_) / CLOCKS_PER_SEC; }

 private:
  std::clock_t start_ = std::clock();
};

}  // namespace morv::test
