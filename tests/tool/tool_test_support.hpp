#pragma once
// Small helpers for tests that run the tool binary.
#include <string>

#include "support/scratch_dir.hpp"

namespace morv::test {

bool file_exists(const std::string& path);
// True when a program of that name is found in PATH.
bool have_program(const std::string& name);

}  // namespace morv::test
