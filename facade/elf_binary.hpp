#pragma once
// A parsed ELF file, owned by the tool for the work on that file. Lookups and adds hand out
// borrowed wrappers of the Binary's own parts; texts go in by value and come out as copies.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "facade/elf_dynamic_entry.hpp"
#include "facade/elf_header.hpp"
#include "facade/elf_iterators.hpp"
#include "facade/elf_parser_config.hpp"
#include "facade/elf_segment.hpp"
#include "facade/elf_symbol.hpp"
#include "facade/elf_symbol_version.hpp"

namespace morv {

class ELF_Binary {
 public:
  // The file parsed; nothing when it cannot be opened or does not begin with the ELF magic.
  static std::unique_ptr<ELF_Binary> parse(std::string path, const ELF_ParserConfig& config);

  ELF_Binary(Binary* binary, bool owned)
      : binary_(owned ? owned_handle(binary) : borrowed_handle(binary)) {}

  ELF_Header header() const;

  // The PT_INTERP path as held; empty when the file has none.
  std::string interpreter() const;
  void set_interpreter(std::string path);

  ELF_DynamicEntryIterator dynamic_entries() const { return ELF_DynamicEntryIterator(object()); }
  ELF_DynamicSymbolIterator dynamic_symbols() const { return ELF_DynamicSymbolIterator(object()); }

  // The first entry with that tag (compared as a whole 64-bit value).
  std::optional<ELF_DynamicEntry> get_dynamic_entry(uint64_t tag) const;
  // Stores a copy before the first entry of the same tag or DT_NULL, else at the end; the
  // caller's entry stays the caller's.
  ELF_DynamicEntry add_dynamic_entry(const ELF_DynamicEntry& entry);
  // Removes and deletes every entry with that tag; silent when there is none.
  void remove_dynamic_entries(uint64_t tag);

  // The first dynamic symbol with exactly that name.
  std::optional<ELF_Symbol> get_dynamic_symbol(const std::string& name) const;

  // The first DT_NEEDED with that name.
  std::optional<ELF_DynamicEntryLibrary> get_library(const std::string& name) const;
  ELF_DynamicEntryLibrary add_library(std::string name);
  // The library logs when there is no such DT_NEEDED.
  void remove_library(const std::string& name);

  // The first segment of that p_type.
  std::optional<ELF_Segment> get_segment(uint64_t type) const;
  // Adds a copy that the library places (base 0); nothing when it cannot (the library has
  // logged why). The caller's segment stays the caller's.
  std::optional<ELF_Segment> add_segment(const ELF_Segment& segment);

  // The version requirement on that library file.
  std::optional<ELF_SymbolVersionRequirement> find_version_requirement(const std::string& library) const;
  // Removes it; the dynamic symbols that used one of its versions become global. False when
  // there is none.
  bool remove_version_requirement(const std::string& library);

  // Builds the new image with the tool's builder switches and saves it to the path. The
  // library's status comes back: on failure nothing has been written.
  Status write(const std::string& path);

  Binary* object() const { return binary_.get(); }

 private:
  Handle<Binary> binary_;
};

}  // namespace morv
