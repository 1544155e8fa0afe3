/*
 * Models a Mach-O binary as a tree of data-only classes: Binary owns the header, load commands and
 * symbols, a SegmentCommand owns its sections, and a Section owns its relocations. Each class
 * passes itself to Visitable, followed by its base class when it extends another record. Links
 * that don't follow this tree, such as a section's segment or a binding's library, are raw
 * pointers that own nothing, so their targets must outlive them. Numbers, arrays and pointers
 * start at zero or null, so a member nobody fills still has a defined value.
 */
#pragma once
// The Mach-O classes the structural hash visits. Nothing in this system reads Mach-O files,
// so these are plain records: each holds the members its hash visit feeds, and no more.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "other_formats/macho/macho_command_record.hpp"
#include "other_formats/visitable.hpp"

namespace morv::macho {

using Bytes = std::vector<uint8_t>;

class Header : public Visitable<Header> {
 public:
  // The reserved word exists only in the 64-bit Mach-O header; the 32-bit one ends at flags.
  uint32_t magic = 0, cpu_type = 0, cpu_subtype = 0, file_type = 0;
  uint32_t nb_cmds = 0, sizeof_cmds = 0, flags = 0, reserved = 0;
};

// Base of every load command.
class LoadCommand : public Visitable<LoadCommand> {
 public:
  // These members are inherited by every class below that names LoadCommand as its base, so a
  // change here reaches all of them.
  uint32_t command = 0, command_size = 0;
  Bytes data;
  uint32_t command_offset = 0;
};

class UUIDCommand : public Visitable<UUIDCommand, LoadCommand> {
 public:
  std::array<uint8_t, 16> uuid{};
};

class SymbolCommand : public Visitable<SymbolCommand, LoadCommand> {
 public:
  uint32_t symbol_offset = 0, numberof_symbols = 0, strings_offset = 0, strings_size = 0;
};

class Symbol : public Visitable<Symbol> {
 public:
  std::string name;
  uint64_t value = 0, size = 0;
  uint8_t type = 0, numberof_sections = 0;
  uint16_t description = 0;
};

// Base of the relocation kinds; `symbol` is the symbol it refers to, when it has one.
class Relocation : public Visitable<Relocation> {
 public:
  uint64_t address = 0;
  uint8_t size = 0;
  bool pc_relative = false, is_extern = false;
  uint8_t type = 0;
  // Not owned; null when the relocation refers to no symbol, so check it before use.
  const Symbol* symbol = nullptr;
};

class RelocationObject : public Visitable<RelocationObject, Relocation> {
 public:
  bool scattered = false;
  // Read through scattered_value, which returns it only when `scattered` is true and otherwise
  // logs an error.
  uint32_t value = 0;
};

// Adds no members; the separate type lets a visitor tell it from the other relocation kinds.
class RelocationDyld : public Visitable<RelocationDyld, Relocation> {};

// A rebase in a chained-fixup chain. `kind` says how `raw` encodes the target: 1 arm64e,
// 2 32-bit, 3 64-bit, 4 32-bit cache; `pointer_format` is the chain's pointer format.
class RelocationFixup : public Visitable<RelocationFixup, Relocation> {
 public:
  // rebase_target looks at pointer_format only for kind 3, where format 2 means that the target is
  // already an address.
  uint32_t kind = 0, pointer_format = 0;
  // How much of `raw` counts depends on the kind: kind 2 uses the low 32 bits, kind 4 the low 26,
  // and kinds 1 and 3 a 43-bit or 36-bit target plus the eight bits above it.
  uint64_t base = 0, raw = 0;
};

// Declared early because Section points back to its segment while SegmentCommand, defined later,
// owns Sections.
class SegmentCommand;

class Section : public Visitable<Section> {
 public:
  Bytes content;
  // Used by section_segment_name only when `segment` is null or its name is empty; otherwise the
  // linked segment's name wins.
  std::string segment_name;
  // Back link that doesn't own the segment; it must be updated or cleared if the segment goes away
  // first.
  const SegmentCommand* segment = nullptr;
  uint64_t virtual_address = 0;
  uint32_t alignment = 0, relocation_offset = 0, numberof_relocations = 0, flags = 0;
  uint32_t reserved1 = 0, reserved2 = 0, reserved3 = 0;
  // Held by pointer to the base so that the list can mix relocation kinds without slicing them. It
  // also means that a Section can't be copied, only moved or referred to.
  std::vector<std::unique_ptr<Relocation>> relocations;
};

class SegmentCommand : public Visitable<SegmentCommand, LoadCommand> {
 public:
  std::string name;
  uint64_t virtual_address = 0, virtual_size = 0, file_size = 0, file_offset = 0;
  uint32_t max_protection = 0, init_protection = 0, numberof_sections = 0, flags = 0;
  Bytes content;
  // Each section is a separate heap object, so its address stays the same when this vector grows.
  std::vector<std::unique_ptr<Section>> sections;
};

class MainCommand : public Visitable<MainCommand, LoadCommand> {
 public:
  uint64_t entrypoint = 0, stack_size = 0;
};

class DynamicSymbolCommand : public Visitable<DynamicSymbolCommand, LoadCommand> {
 public:
  // ilocalsym through nlocrel, in load-command order.
  std::array<uint32_t, 18> fields{};
};

class DylinkerCommand : public Visitable<DylinkerCommand, LoadCommand> {
 public:
  std::string name;
};

class DylibCommand : public Visitable<DylibCommand, LoadCommand> {
 public:
  std::string name;
  uint32_t timestamp = 0, current_version = 0, compatibility_version = 0;
};

class CodeSignature : public Visitable<CodeSignature, LoadCommand> {
 public:
  uint32_t data_offset = 0, data_size = 0;
  Bytes content;
};

class SubFramework : public Visitable<SubFramework, LoadCommand> {
 public:
  std::string umbrella;
};

// Base of the binding kinds.
class BindingInfo : public Visitable<BindingInfo> {
 public:
  uint32_t binding_class = 0, binding_type = 0;
  uint8_t weak_import = 0;
  uint64_t address = 0;
  // Both links are borrowed and start out null, so a binding without a known library or symbol is
  // a valid state.
  const DylibCommand* library = nullptr;
  const Symbol* symbol = nullptr;
};

class DyldBindingInfo : public Visitable<DyldBindingInfo, BindingInfo> {
 public:
  uint64_t library_ordinal = 0, addend = 0;
};

class ChainedBindingInfo : public Visitable<ChainedBindingInfo, BindingInfo> {
 public:
  // Wider than the 32-bit member of the same name in RelocationFixup.
  uint64_t pointer_format = 0;
};

class SegmentSplitInfo : public Visitable<SegmentSplitInfo, LoadCommand> {
 public:
  uint32_t data_offset = 0, data_size = 0;
  Bytes content;
};

class ExportInfo : public Visitable<ExportInfo> {
 public:
  uint32_t node_offset = 0, flags = 0, other = 0;
  // Borrowed, and null unless a library is linked to the export.
  const DylibCommand* library = nullptr;
};

class FunctionStarts : public Visitable<FunctionStarts, LoadCommand> {
 public:
  uint32_t data_offset = 0, data_size = 0;
  std::vector<uint64_t> functions;
};

class VersionMin : public Visitable<VersionMin, LoadCommand> {
 public:
  uint32_t version = 0, sdk = 0;
};

class DataCodeEntry : public Visitable<DataCodeEntry> {
 public:
  uint32_t offset = 0;
  uint16_t length = 0;
  // Wider than in the file, where a data-in-code entry stores its kind in 16 bits.
  uint32_t kind = 0;
};

class DataInCode : public Visitable<DataInCode, LoadCommand> {
 public:
  uint32_t data_offset = 0, data_size = 0;
  // Stored by value, unlike sections and relocations, since the entries are all of one type.
  std::vector<DataCodeEntry> entries;
};

class Routine : public Visitable<Routine, LoadCommand> {
 public:
  // The values have no names, so their position is their only meaning; whoever fills the array and
  // whoever reads it must agree on the order.
  std::array<uint32_t, 5> fields{};
};

class BuildVersion : public Visitable<BuildVersion, LoadCommand> {
 public:
  std::array<uint32_t, 6> fields{};
};

class TwoLevelHints : public Visitable<TwoLevelHints, LoadCommand> {
 public:
  uint32_t offset = 0, numberof_hints = 0;
};

class RPathCommand : public Visitable<RPathCommand, LoadCommand> {
 public:
  std::string path;
};

// Carries just the inherited command number, size, data and offset.
class UnknownCommand : public Visitable<UnknownCommand, LoadCommand> {};

class DyldEnvironment : public Visitable<DyldEnvironment, LoadCommand> {
 public:
  std::string value;
};

class EncryptionInfo : public Visitable<EncryptionInfo, LoadCommand> {
 public:
  uint32_t crypt_offset = 0, crypt_size = 0, crypt_id = 0;
};

// A general shape for commands made of up to seven plain values and a list of records, each of
// four 32-bit words; the list may be empty.
class RecordListCommand : public Visitable<RecordListCommand, LoadCommand> {
 public:
  std::array<uint32_t, 7> fields{};
  std::vector<MachOCommandRecord> records;
};

// Doesn't extend LoadCommand, so it has no command number or size and can't be placed in
// Binary::commands. The same holds for DyldChainedFixups, RawBlock and DyldExportsTrie below.
class FilesetEntry : public Visitable<FilesetEntry> {
 public:
  std::string name;
  uint64_t virtual_address = 0, file_offset = 0;
};

class DyldChainedFixups : public Visitable<DyldChainedFixups> {
 public:
  uint32_t data_offset = 0, data_size = 0;
  Bytes content;
};

class RawBlock : public Visitable<RawBlock> {
 public:
  Bytes content;
};

class DyldExportsTrie : public Visitable<DyldExportsTrie> {
 public:
  uint32_t data_offset = 0, data_size = 0;
  Bytes content;
};

// The inherited `command` is what tells apart commands that share this one-value shape.
class SingleValueCommand : public Visitable<SingleValueCommand, LoadCommand> {
 public:
  uint32_t value = 0;
};

class Binary : public Visitable<Binary> {
 public:
  Header header;
  // Owns commands of mixed types through their base; destroying the Binary also releases the
  // sections and relocations under its segments.
  std::vector<std::unique_ptr<LoadCommand>> commands;
  // Symbols are stored by value, so growing this vector can move them and leave earlier Symbol
  // pointers dangling. Let it reach its final size before relocations or bindings point into it.
  std::vector<Symbol> symbols;
};

}  // namespace morv::macho
