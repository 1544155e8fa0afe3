/*
 * Feeds a parsed Mach-O model into a running hash, with one visit overload per node type. Visiting
 * a binary hands its header, then its commands, then its symbols to process; segments and sections
 * pass on their children in the same way. Most command visits feed the shared LoadCommand fields
 * first and their own afterwards. The hash value lives in the Hash base, so the set and order of
 * process calls here define what is hashed, and adding, dropping or moving one can change results.
 */
#include "other_formats/macho_hash.hpp"

#include "other_formats/macho/macho_operations.hpp"
#include "other_formats/macho/macho_shapes.hpp"

namespace morv {

using namespace macho;  // Binary, Header, Section, Symbol and Relocation stay qualified: ELF has its own.

MachOHash::~MachOHash() = default;

void MachOHash::process_range(uint32_t offset, uint32_t size, const std::vector<uint8_t>& bytes) {
  // The declared size is fed beside the bytes, so it counts even where it differs from the length
  // of the vector. Brace initialisation only widens here; a narrowing conversion would not
  // compile.
  process(size_t{offset}).process(size_t{size}).process(bytes);
}

void MachOHash::process_version(uint32_t version) {
  // The top part needs no mask, because shifting a 32-bit value right by 16 leaves only 16 bits.
  // For example, 0x000A0F03 is fed as the three values 10, 15 and 3.
  process(size_t{version >> 16}).process(size_t{(version >> 8) & 0xFF}).process(size_t{version & 0xFF});
}

void MachOHash::visit(const macho::Binary& binary) {
  process(binary.header);
  // Commands are fed in stored order, and each pointer must be non-null because it is dereferenced
  // directly.
  for (const auto& command : binary.commands) process(*command);
  for (const macho::Symbol& symbol : binary.symbols) process(symbol);
}

void MachOHash::visit(const macho::Header& header) {
  // std::array deduces one element type from this list, so the fields must all share it. A field
  // of another type needs a cast or a process call of its own.
  process_all(std::array{header.magic, header.cpu_type, header.cpu_subtype, header.file_type, header.nb_cmds,
                         header.sizeof_cmds, header.flags, header.reserved});
}

// Shared part of the command visits. The derived overloads call it first, so the data of the base
// goes in as well as the fields decoded from the command.
void MachOHash::visit(const LoadCommand& command) {
  process(size_t{command.command}).process(size_t{command.command_size});
  process(command.data).process(size_t{command.command_offset});
}

void MachOHash::visit(const UUIDCommand& command) {
  // The cast selects the LoadCommand overload. Without it, overload resolution would pick this
  // same function again and recurse without end. The other derived visits depend on their casts in
  // the same way.
  visit(static_cast<const LoadCommand&>(command));
  process_byte_array(command.uuid);
}

void MachOHash::visit(const SymbolCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process_all(std::array{command.symbol_offset, command.numberof_symbols, command.strings_offset,
                         command.strings_size});
}

void MachOHash::visit(const SegmentCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(command.name);
  process_all(
      std::array{command.virtual_address, command.virtual_size, command.file_size, command.file_offset});
  process_all(
      std::array{command.max_protection, command.init_protection, command.numberof_sections, command.flags});
  process(command.content);
  // Entries must be non-null, as for the commands of a binary.
  for (const auto& section : command.sections) process(*section);
}

void MachOHash::visit(const macho::Section& section) {
  process(section.content).process(section_segment_name(section));
  process(static_cast<size_t>(section.virtual_address));
  // The flags go in three times: the upper 24 bits, which Mach-O uses for attributes, then the low
  // byte with the section type, and last the whole word. For 0x80000008 these are 0x80000000, 0x08
  // and 0x80000008.
  process_all(std::array{section.alignment, section.relocation_offset, section.numberof_relocations,
                         section.flags & 0xFFFFFF00u, section.flags & 0xFFu, section.reserved1,
                         section.reserved2, section.reserved3, section.flags});
  for (const auto& relocation : section.relocations) process(*relocation);
}

void MachOHash::visit(const MainCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(static_cast<size_t>(command.entrypoint)).process(static_cast<size_t>(command.stack_size));
}

void MachOHash::visit(const DynamicSymbolCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process_all(command.fields);
}

void MachOHash::visit(const DylinkerCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(command.name);
}

void MachOHash::visit(const DylibCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(command.name).process(size_t{command.timestamp});
  // Both versions are split into three values each, unlike those of VersionMin, which are fed
  // packed.
  process_version(command.current_version);
  process_version(command.compatibility_version);
}

void MachOHash::visit(const CodeSignature& command) {
  visit(static_cast<const LoadCommand&>(command));
  process_range(command.data_offset, command.data_size, command.content);
}

void MachOHash::visit(const SubFramework& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(command.umbrella);
}

void MachOHash::visit(const macho::Symbol& symbol) {
  process(symbol.name);
  process(static_cast<size_t>(symbol.value)).process(static_cast<size_t>(symbol.size));
  // Only bits 1 to 3 of the type are fed, the N_TYPE field of a Mach-O symbol. The external,
  // private external and debug bits are dropped, so types 0x0E and 0x0F both feed 0x0E.
  process(size_t{static_cast<uint8_t>(symbol.type & 0x0E)});
  process(size_t{symbol.numberof_sections}).process(size_t{symbol.description});
}

void MachOHash::visit(const macho::Relocation& relocation) {
  process(static_cast<size_t>(relocation.address)).process(size_t{relocation.size});
  process(size_t{relocation.pc_relative}).process(size_t{relocation.is_extern});
  process(size_t{relocation.type});
  // Only the name of the symbol is fed, not its value or type. A relocation without a symbol adds
  // nothing in its place.
  if (relocation.symbol != nullptr) process(relocation.symbol->name);
}

void MachOHash::visit(const RelocationObject& relocation) {
  visit(static_cast<const macho::Relocation&>(relocation));
  process(size_t{relocation.scattered});
  // The flag goes in first, so the sequence shows whether a value follows, and scattered_value is
  // called only for scattered relocations.
  if (relocation.scattered) process(size_t{scattered_value(relocation)});
}

void MachOHash::visit(const RelocationDyld& relocation) {
  // Adds nothing to the base part, so two of these with equal base fields feed the same sequence.
  visit(static_cast<const macho::Relocation&>(relocation));
}

void MachOHash::visit(const RelocationFixup& relocation) {
  visit(static_cast<const macho::Relocation&>(relocation));
  process(static_cast<size_t>(rebase_target(relocation)));
}

void MachOHash::visit(const BindingInfo& binding) {
  process(size_t{binding.binding_class}).process(size_t{binding.binding_type});
  process(size_t{binding.weak_import}).process(static_cast<size_t>(binding.address));
  if (binding.library != nullptr) process(binding.library->name);
  // The library contributes its name alone, while the symbol is passed whole. Either may be null
  // and is then left out without a marker.
  if (binding.symbol != nullptr) process(*binding.symbol);
}

void MachOHash::visit(const DyldBindingInfo& binding) {
  visit(static_cast<const BindingInfo&>(binding));
  // The casts also admit signed fields: a value of -1 would be fed as the largest size_t.
  process(static_cast<size_t>(binding.library_ordinal)).process(static_cast<size_t>(binding.addend));
}

void MachOHash::visit(const ChainedBindingInfo& binding) {
  visit(static_cast<const BindingInfo&>(binding));
  process(static_cast<size_t>(binding.pointer_format));
}

void MachOHash::visit(const SegmentSplitInfo& command) {
  visit(static_cast<const LoadCommand&>(command));
  process_range(command.data_offset, command.data_size, command.content);
}

void MachOHash::visit(const ExportInfo& info) {
  process_all(std::array{info.node_offset, info.flags, info.other});
  if (info.library != nullptr) process(info.library->name);
}

void MachOHash::visit(const FunctionStarts& command) {
  visit(static_cast<const LoadCommand&>(command));
  // Unlike process_range, this feeds no content bytes; the list of functions follows the offset
  // and size instead. DataInCode does the same with its entries.
  process(size_t{command.data_offset}).process(size_t{command.data_size});
  process_all(command.functions);
}

void MachOHash::visit(const VersionMin& command) {
  visit(static_cast<const LoadCommand&>(command));
  // Each version goes in as one packed word: 0x000A0F00 is fed as the single value 659200.
  process(size_t{command.version}).process(size_t{command.sdk});
}

void MachOHash::visit(const DataInCode& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(size_t{command.data_offset}).process(size_t{command.data_size});
  for (const DataCodeEntry& entry : command.entries) process(entry);
}

void MachOHash::visit(const DataCodeEntry& entry) {
  process(size_t{entry.offset}).process(size_t{entry.length}).process(size_t{entry.kind});
}

void MachOHash::visit(const Routine& command) {
  visit(static_cast<const LoadCommand&>(command));
  process_all(command.fields);
}

void MachOHash::visit(const BuildVersion& command) {
  visit(static_cast<const LoadCommand&>(command));
  process_all(command.fields);
}

void MachOHash::visit(const TwoLevelHints& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(size_t{command.offset}).process(size_t{command.numberof_hints});
}

void MachOHash::visit(const RPathCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(command.path);
}

// With no fields of its own to feed, the command is told apart by the number, size, data and
// offset in its base part.
void MachOHash::visit(const UnknownCommand& command) { visit(static_cast<const LoadCommand&>(command)); }

void MachOHash::visit(const DyldEnvironment& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(command.value);
}

void MachOHash::visit(const EncryptionInfo& command) {
  visit(static_cast<const LoadCommand&>(command));
  process_all(std::array{command.crypt_offset, command.crypt_size, command.crypt_id});
}

void MachOHash::visit(const RecordListCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process_all(command.fields);
  for (const MachOCommandRecord& record : command.records) process(record);
}

// The record supplies its own list, so a new record field reaches the hash only if values()
// includes it.
void MachOHash::visit(const MachOCommandRecord& record) { process_all(record.values()); }

// No LoadCommand part is fed here, only the name, address and file offset. The visits for chained
// fixups and the exports trie likewise feed just their data range.
void MachOHash::visit(const FilesetEntry& entry) {
  process(entry.name);
  process(static_cast<size_t>(entry.virtual_address)).process(static_cast<size_t>(entry.file_offset));
}

void MachOHash::visit(const DyldChainedFixups& fixups) {
  process_range(fixups.data_offset, fixups.data_size, fixups.content);
}

void MachOHash::visit(const RawBlock& block) { process(block.content); }

void MachOHash::visit(const DyldExportsTrie& trie) {
  process_range(trie.data_offset, trie.data_size, trie.content);
}

void MachOHash::visit(const SingleValueCommand& command) {
  visit(static_cast<const LoadCommand&>(command));
  process(size_t{command.value});
}

}  // namespace morv
