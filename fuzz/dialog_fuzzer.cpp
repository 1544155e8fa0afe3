// libFuzzer target: reads the input as the data of a dialog resource, in the layout its first
// bytes choose and in each layout on its own, and prints and copies every template read.
#include <cstdint>
#include <memory>
#include <string>

#include "core/binary_stream.hpp"
#include "fuzz_logging.hpp"
#include "other_formats/pe/dialog_parser.hpp"

namespace {

void exercise(const morv::pe::DialogTemplate& dialog) {
  const std::string text = dialog.to_string();
  std::unique_ptr<morv::pe::DialogTemplate> copy = dialog.clone();
  morv::fuzz::require(copy != nullptr && copy->to_string() == text, "a copy prints as its original");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  morv::fuzz::silence_library_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dialogs = morv::pe::parse_dialogs(data, size);
  morv::fuzz::require(dialogs.size() <= 1, "at most one template per resource");
  for (const auto& dialog : dialogs) {
    exercise(*dialog);
  }
  morv::SpanStream regular(data, size);
  if (auto dialog = morv::pe::parse_dialog_template_regular(regular)) {
    exercise(*dialog);
  }
  morv::SpanStream extended(data, size);
  if (auto dialog = morv::pe::parse_dialog_template_ex(extended)) {
    exercise(*dialog);
  }
  return 0;
}
