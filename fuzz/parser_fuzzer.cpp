// libFuzzer target: parses the input as a file with the tool's configuration and with one
// derived from the input, then checks that the Binary's parts point only at parts it owns and
// that its data handler holds exactly the input; every note is printed (which decodes its details)
// and cloned.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>

#include <spdlog/sinks/null_sink.h>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/note.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "fuzz_logging.hpp"

namespace {

// Invariants that fail abort the process, which the fuzzer reports as a crash.
void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

template <class List>
std::unordered_set<const void*> owned(const List& list) {
  std::unordered_set<const void*> out;
  for (const auto& item : list) {
    out.insert(item.get());
  }
  return out;
}

void check_links(const morv::Binary& binary) {
  const auto sections = owned(binary.sections());
  const auto segments = owned(binary.segments());
  const auto dynamic_symbols = owned(binary.dynamic_symbols());
  const auto static_symbols = owned(binary.symtab_symbols());
  const auto versions = owned(binary.symbol_versions());
  for (const auto& segment : binary.segments()) {
    require(segment->data_handler() == binary.data_handler(), "segment of another data handler");
    for (const morv::Section* section : segment->sections()) {
      require(sections.count(section) == 1, "segment lists a section the Binary does not own");
    }
    // Reads the bytes a segment claims: a view outside the handler's bytes is a sanitizer report.
    const auto content = segment->content();
    volatile uint8_t sink = content.empty() ? 0 : content.back();
    static_cast<void>(sink);
  }
  for (const auto& section : binary.sections()) {
    require(section->data_handler() == binary.data_handler(), "section of another data handler");
    for (const morv::Segment* segment : section->segments()) {
      require(segments.count(segment) == 1, "section lists a segment the Binary does not own");
    }
    const auto content = section->content();
    volatile uint8_t sink = content.empty() ? 0 : content.front();
    static_cast<void>(sink);
  }
  for (const auto* list : {&binary.dynamic_symbols(), &binary.symtab_symbols()}) {
    for (const auto& symbol : *list) {
      require(symbol->section() == nullptr || sections.count(symbol->section()) == 1,
              "symbol in a section the Binary does not own");
      require(symbol->symbol_version() == nullptr || versions.count(symbol->symbol_version()) == 1,
              "symbol version the Binary does not own");
    }
  }
  for (const auto& relocation : binary.relocations()) {
    const morv::Symbol* symbol = relocation->symbol();
    require(symbol == nullptr || dynamic_symbols.count(symbol) == 1 || static_symbols.count(symbol) == 1,
            "relocation of a symbol the Binary does not own");
    require(relocation->section() == nullptr || sections.count(relocation->section()) == 1,
            "relocation in a section the Binary does not own");
  }
}

// Decodes every note detail by printing it; a clone must equal its note.
void check_notes(const morv::Binary& binary) {
  for (const auto& note : binary.notes()) {
    std::ostringstream os;
    note->print(os);
    const std::unique_ptr<morv::Note> copy = note->clone();
    require(*copy == *note, "a note's clone differs from it");
    std::ostringstream copy_os;
    copy->print(copy_os);
    require(copy_os.str() == os.str(), "a note's clone prints differently");
  }
}

void check(const morv::Binary& binary, size_t size) {
  require(binary.input_file_size() == size, "input size");
  if (binary.data_handler() != nullptr) {
    require(binary.data_handler()->size() == size, "data handler size differs from the input");
  }
  check_links(binary);
  check_notes(binary);
}

// Switches, count method and page size from the input's last bytes.
morv::ParserConfig derived_config(const uint8_t* data, size_t size) {
  morv::ParserConfig config;
  const uint8_t bits = size > 0 ? data[size - 1] : 0;
  const uint8_t more = size > 1 ? data[size - 2] : 0;
  config.with_relocations = (bits & 0x01) != 0;
  config.with_dynamic_symbols = (bits & 0x02) != 0;
  config.with_static_symbols = (bits & 0x04) != 0;
  config.with_symbol_versions = (bits & 0x08) != 0;
  config.with_notes = (bits & 0x10) != 0;
  config.with_overlay = (bits & 0x20) != 0;
  config.symbol_count_method = static_cast<morv::SymbolCountMethod>(more & 0x07);
  config.page_size = (more & 0x08) != 0 ? uint64_t{1} << (more >> 4) : 0;
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Messages are formatted as usual but go nowhere.
  auto& sinks = morv::library_logger().backend().sinks();
  sinks.clear();
  sinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static morv::fuzz::MemoryFile input("morv_fuzz_input");
  const std::string path = input.hold(data, size);
  const morv::ParserConfig tool_config;
  for (const morv::ParserConfig& config : {tool_config, derived_config(data, size)}) {
    std::unique_ptr<morv::Binary> binary = morv::Parser::parse(path, config);
    const bool elf = size >= 4 && data[0] == 0x7f && data[1] == 'E' && data[2] == 'L' && data[3] == 'F';
    require((binary != nullptr) == elf, "a Binary exactly for the files with the ELF magic");
    if (binary != nullptr) {
      check(*binary, size);
    }
  }
  return 0;
}
