#pragma once
// Turns one Binary back into an ELF image and saves it. A Builder serves one build and one
// save: construct, build, write when the build succeeded, destroy.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elf/builder/builder_config.hpp"

namespace morv {

class Binary;

class Builder {
 public:
  // The Binary is borrowed for the builder's lifetime; the configuration is copied.
  Builder(Binary& binary, BuilderConfig config);
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder();

  // Builds the new image in memory, editing the Binary on the way.
  Status build();
  // Creates or truncates the file and writes the built image in one piece.
  Status write(const std::string& path);

  const BuilderConfig& config() const { return config_; }
  const std::vector<uint8_t>& image() const { return image_; }

 private:
  BuilderConfig config_;
  Binary& binary_;
  // False when the file type has no layout; such a build always fails.
  bool supported_ = false;
  std::vector<uint8_t> image_;
};

}  // namespace morv
