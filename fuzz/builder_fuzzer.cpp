// libFuzzer target: parses the input as a file with the tool's configuration, builds it in
// memory with the tool's builder configuration and, when the build succeeds, parses the built
// image and builds that once more. An input whose last byte is odd first gets a 4 KiB search
// path, so that its tables grow and the build places them anew. Failing builds are fine; a
// crash, a hang, a sanitizer report or a built image the parser does not take as ELF is not.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/parser/parser.hpp"
#include "fuzz_logging.hpp"

namespace {

using morv::fuzz::require;

// Builds the Binary; when the build succeeds, the built image goes to `then`.
template <class Then>
void build(morv::Binary& binary, Then then) {
  morv::Builder builder(binary, morv::BuilderConfig{});
  if (builder.build().ok()) {
    then(builder.image());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  morv::fuzz::silence_library_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static morv::fuzz::MemoryFile input("morv_fuzz_input");
  static morv::fuzz::MemoryFile built("morv_fuzz_built");
  std::unique_ptr<morv::Binary> binary = morv::Parser::parse(input.hold(data, size));
  if (binary == nullptr) {
    return 0;
  }
  if (size != 0 && (data[size - 1] & 1) != 0) {
    binary->add_dynamic_entry(morv::DynamicEntryRunPath(std::string(4096, 'r')));
  }
  build(*binary, [](const std::vector<uint8_t>& image) {
    std::unique_ptr<morv::Binary> again = morv::Parser::parse(built.hold(image.data(), image.size()));
    require(again != nullptr, "a built image the parser does not take as ELF");
    build(*again, [](const std::vector<uint8_t>&) {});
  });
  return 0;
}
