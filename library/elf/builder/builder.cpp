#include "elf/builder/builder.hpp"

#include <cstdio>

#include "core/logger.hpp"
#include "elf/binary.hpp"

namespace morv {

Builder::Builder(Binary& binary, BuilderConfig config) : config_(config), binary_(binary) {
  const FileType type = binary_.header().file_type();
  switch (type) {
    case FileType::REL:
    case FileType::EXEC:
    case FileType::DYN:
    case FileType::CORE:
      supported_ = true;
      break;
    default:
      log_error("ELF {} are not supported", file_type_name(type));
      break;
  }
}

Builder::~Builder() = default;

Status Builder::build() {
  if (!supported_) {
    return ErrorCode::UNSUPPORTED;
  }
  const ElfClass elf_class = binary_.elf_class();
  if (elf_class != ElfClass::ELF32 && elf_class != ElfClass::ELF64) {
    log_error("Invalid ELF class");
    return ErrorCode::UNSUPPORTED;
  }
  // The image writers are not there yet: no image can be built, so nothing may be saved.
  log_error("Builder failed");
  return ErrorCode::BUILD_FAILED;
}

Status Builder::write(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    log_error("Can't open {}!", path);
    return ErrorCode::BUILD_FAILED;
  }
  std::vector<uint8_t> image = std::move(image_);
  image_.clear();
  const bool written = image.empty() || std::fwrite(image.data(), 1, image.size(), file) == image.size();
  // A full disk may only show when the buffered bytes are flushed at close.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    log_error("Can't write the image to {}", path);
    return ErrorCode::BUILD_FAILED;
  }
  return {};
}

}  // namespace morv
