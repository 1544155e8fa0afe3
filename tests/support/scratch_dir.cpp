#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace morv::test {

ScratchDir::ScratchDir(const std::string& name) {
  path_ = testing::TempDir() + "morv_" + name + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& content) const {
  const std::string target = file(name);
  std::ofstream(target, std::ios::binary) << content;
  return target;
}

}  // namespace morv::test
