#pragma once
// Samples of the machine's own ELF files for the differential tests, and the fixture manifest as
// the loops over fixtures take it. Each fails the calling test when it finds too few files, so
// that a loop over them never passes having seen nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace morv::test {

bool begins_with_elf_magic(const std::string& path);

struct SystemSample {
  size_t count;                     // about this many files below /usr/bin and /usr/lib
  size_t per_sysroot = 0;           // and this many libraries of each cross toolchain's sysroot
  bool with_objects = false;        // .o files below /usr/lib count as candidates
  bool with_largest = false;        // and the largest shared library, whatever its size
  uintmax_t max_size = 8u << 20;    // larger files are left out (but for the largest library)
};

// ELF files spread evenly over the sorted candidates, sorted by path within each root, so the
// sample changes little when the system does. A failure of the calling test when it holds fewer
// than half the files asked for.
std::vector<std::string> sample_system_files(const SystemSample& request);
// The same for about `count` host files of any size and the largest library.
std::vector<std::string> sample_system_files(size_t count, bool with_objects);

// The largest shared library below /usr/bin and /usr/lib, or an empty text.
std::string largest_system_library();

// The fixtures of the manifest that `wanted` accepts (every one without it); a failure of the
// calling test when there are fewer than `minimum`.
std::vector<FixtureInfo> fixtures_at_least(size_t minimum,
                                           const std::function<bool(const FixtureInfo&)>& wanted = nullptr);

// Fewer rows than this in the manifest means the fixtures were not built.
inline constexpr size_t ALL_FIXTURES = 50;

}  // namespace morv::test
