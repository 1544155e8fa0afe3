/*
 * Answers whether a file exists through access, and whether a program exists through a shell's
 * exit status.
 */
#include "tool/tool_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "support/fixtures.hpp"

namespace morv::test {

// A dangling symbolic link counts as missing, because access follows links.
bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool have_program(const std::string& name) {
  return run_command("command -v " + shell_quote(name) + " >/dev/null").exit_code == 0;
}

}  // namespace morv::test
