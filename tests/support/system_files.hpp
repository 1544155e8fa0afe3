#pragma once
// Samples of the machine's own ELF files for the differential tests.
#include <cstddef>
#include <string>
#include <vector>

namespace morv::test {

bool begins_with_elf_magic(const std::string& path);

// About `count` ELF files spread evenly over the executables below /usr/bin and the shared
// libraries (and, with `with_objects`, the .o files) below /usr/lib, sorted by path, plus the
// largest shared library.
std::vector<std::string> sample_system_files(size_t count, bool with_objects);

// The largest shared library below /usr/bin and /usr/lib, or an empty text.
std::string largest_system_library();

}  // namespace morv::test
