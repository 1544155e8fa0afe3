/*
 * Creates and removes a directory per name and process below gtest's temp dir, and writes and
 * reads files as raw bytes.
 */
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace morv::test {

ScratchDir::ScratchDir(const std::string& name) {
  // Two objects of one name in the same process would share this path, and the second would empty
  // the first's directory.
  path_ = testing::TempDir() + "morv_" + name + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // With an error_code a failed removal does not throw, which in a destructor would end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& content) const {
  const std::string target = file(name);
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the path is returned.
  std::ofstream(target, std::ios::binary) << content;
  return target;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace morv::test
