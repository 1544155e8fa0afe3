// libFuzzer target: reads the input as the data of a version resource and walks every string
// and value of the result.
#include <cstdint>
#include <vector>

#include "core/text.hpp"
#include "fuzz_logging.hpp"
#include "other_formats/pe/version_resource_parser.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  morv::fuzz::silence_library_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const morv::pe::ResourceNodeData node(1, std::vector<uint8_t>(data, data + size));
  morv::Result<morv::pe::VersionResource> version = morv::pe::parse_version_resource(node);
  if (!version) {
    return 0;
  }
  size_t units = morv::u16_to_utf8(version->key(), false).size();
  if (const auto& strings = version->string_file_info()) {
    for (const auto& table : strings->tables()) {
      for (const auto& entry : table.entries()) {
        units += entry.key.size() + entry.value.size();
      }
    }
  }
  if (const auto& vars = version->var_file_info()) {
    for (const auto& var : vars->vars()) {
      units += var.values.size();
    }
  }
  // Values may overlap in the input, so the sum has no bound worth checking; it only makes
  // every element be read.
  volatile size_t sink = units;
  static_cast<void>(sink);
  return 0;
}
