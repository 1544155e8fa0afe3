#include "elf/parser/parser.hpp"

#include <array>
#include <new>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/elf_helpers.hpp"
#include "elf/section.hpp"

namespace morv {

std::unique_ptr<Binary> Parser::parse(const std::string& path, const ParserConfig& config) {
  if (!is_elf(path)) {
    return nullptr;
  }
  // Sizes read from the file bound every allocation, but a file may still ask for more memory
  // than there is; the Binary then keeps what was read before, and no exception leaves.
  try {
    Parser parser(path, config);
    try {
      parser.run();
    } catch (const std::bad_alloc&) {
      log_error("Not enough memory to parse the file; only what was read before is kept");
    }
    return parser.take_binary();
  } catch (const std::bad_alloc&) {
    log_error("Not enough memory to parse the file");
    return nullptr;
  }
}

Parser::Parser(const std::string& path, const ParserConfig& config)
    : binary_(std::make_unique<Binary>()), config_(config) {
  Result<std::unique_ptr<VectorStream>> stream = VectorStream::from_file(path);
  if (stream) {
    stream_ = std::move(stream).value();
  }
}

Parser::~Parser() = default;

std::unique_ptr<Binary> Parser::take_binary() { return std::move(binary_); }

uint32_t Parser::e_machine() const { return static_cast<uint32_t>(binary_->header().machine_type()); }

Status Parser::run() {
  if (stream_ == nullptr) {
    log_error("Stream not properly initialized");
    return ErrorCode::PARSE_FAILED;
  }
  binary_->set_big_endian(guess_endianness(*stream_) == ElfData::MSB);
  binary_->set_input_file_size(stream_->size());
  binary_->set_configured_page_size(config_.page_size);
  names_ = NameReader(NameReader::budget_for(stream_->size()));

  Result<std::unique_ptr<DataHandler>> handler = DataHandler::from_stream(stream_);
  if (!handler) {
    log_error("The provided stream is not supported by the ELF DataHandler");
    return ErrorCode::UNSUPPORTED;
  }
  binary_->set_data_handler(std::move(handler).value());
  stream_->set_position(0);

  std::array<uint8_t, 16> identity{};
  if (!stream_->copy_at(identity.data(), stream_->position(), identity.size())) {
    log_error("Can't read ELF identity. Nothing to parse");
    return ErrorCode::READ_FAILED;
  }
  stream_->set_swap(guess_endianness(*stream_) == ElfData::MSB);

  const auto [elf_class, machine] = guess_elf_class(*stream_);
  binary_->set_elf_class(elf_class);
  if (elf_class == ElfClass::ELF64) {
    return parse_layout<ELF64>();
  }
  if (elf_class == ElfClass::ELF32) {
    // ELF32 files of x86-64 (x32) and AArch64 (ILP32) read the same records by the same rules
    // as every other ELF32 file, so one layout serves them all.
    static_cast<void>(machine);
    return parse_layout<ELF32>();
  }
  log_error("Can't determine the ELF class ({})", static_cast<uint32_t>(elf_class));
  return ErrorCode::MALFORMED;
}

}  // namespace morv
