/*
 * Turns the three GNU versioning tables into objects owned by the Binary and joins them by version
 * index. The read_version_indices step needs the dynamic symbols, because their number is the only
 * length the index table has. Requirement and definition chains are then walked record by record,
 * every link being relative to the record that holds it, and each walk ends by linking the symbol
 * versions made earlier, so the indices must be read first. A damaged record cuts a walk short and
 * what was read stays. The Parser methods at the end wrap these functions in a context built from
 * the parser's own state.
 */
#include "elf/parser/parse_versions.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/logger.hpp"
#include "core/object_block.hpp"
#include "elf/binary.hpp"
#include "elf/parser/parse_symbols.hpp"
#include "elf/parser/parser.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv {
namespace {

// Bit 15 of a symbol's version index is the hidden flag and not part of the number: 0x8003 masks
// to 3, so hidden and visible symbols find the same record.
constexpr uint16_t HIDDEN_MASK = 0x7fff;
constexpr uint16_t FIRST_DEFINED_INDEX = 2;

// Bounds the records read from one versioning table. Many records may share one auxiliary
// chain, and records may overlap; a real table holds each record once, none smaller than 8
// bytes, so it never meets this.
class VersionBudget {
 public:
  // A 4,000-byte stream allows 500 records, and from 8,000,000 bytes on the cap of 1,000,000
  // holds. One budget serves both levels of a table: without it, 1,000 requirements sharing one
  // chain of 60,000 records would cost 60 million reads.
  VersionBudget(uint64_t stream_size, const char* table)
      : records_left_(std::min<uint64_t>(stream_size / 8, 1'000'000)), records_(records_left_), table_(table) {}

  // Call it before each record is read. On false the caller has to stop its whole walk, which also
  // keeps the warning to one per table.
  bool take_record() {
    if (records_left_ == 0) {
      log_warn("The {} hold more than {} records: the rest is not read", table_, records_);
      return false;
    }
    --records_left_;
    return true;
  }

 private:
  // Must stay declared before records_, which the constructor initialises from it; members are
  // initialised in declaration order.
  uint64_t records_left_;
  uint64_t records_;
  const char* table_;
};

// The text at `offset` in the dynamic string table; nothing when there is no such table.
std::optional<std::string> version_name(SymbolTablesContext& context, const StringTable& strings, uint32_t offset) {
  // Offset 0 stands for "no string table" here. Reading on would take names from the start of the
  // file, so the record stays unnamed instead.
  if (strings.offset == 0) {
    return std::nullopt;
  }
  Result<std::string> name = context.names.read(context.stream, strings, offset);
  if (!name) {
    return std::nullopt;
  }
  return std::move(*name);
}

// An unset callback gives offset 0, which version_name treats as no table. The readers call this
// once and pass the result down, so the table is not searched again for each name.
StringTable dynamic_strings(const SymbolTablesContext& context) {
  return context.dynamic_strings ? context.dynamic_strings() : StringTable{0, 0};
}

uint64_t add_offset(uint64_t base, uint64_t delta) {
  // A sum past the 64-bit range reads nothing, like any offset past the end of the stream.
  return base > std::numeric_limits<uint64_t>::max() - delta ? std::numeric_limits<uint64_t>::max()
                                                              : base + delta;
}

// Reads the Vernaux chain of one requirement; false when the budget ran out.
template <class ELF_T>
bool read_aux_requirements(SymbolTablesContext& context, SymbolVersionRequirement& requirement,
                           uint64_t at, uint16_t count, const StringTable& strings, VersionBudget& budget) {
  // Three things end the chain: the count, a zero vna_next and an unreadable record. The last two
  // return true, as only an empty budget may stop the outer walk over the requirements.
  for (uint32_t j = 0; j < count; ++j) {
    if (!budget.take_record()) {
      return false;
    }
    Result<typename ELF_T::Vernaux> record = context.stream.peek_value<typename ELF_T::Vernaux>(at);
    if (!record) {
      return true;
    }
    auto aux = std::make_unique<SymbolVersionAuxRequirement>(*record);
    // A name that can't be read does not drop the record: its vna_other is still needed to link
    // symbol versions.
    if (std::optional<std::string> name = version_name(context, strings, record->vna_name)) {
      aux->set_name(std::move(*name));
    }
    requirement.add_aux_requirement(std::move(aux));
    if (record->vna_next == 0) {
      return true;
    }
    // The link counts from the start of this record, not from the table: a record at 0x400 with
    // vna_next 16 leads to 0x410.
    at = add_offset(at, record->vna_next);
  }
  return true;
}

// Sizes every requirement and points each symbol version at the last auxiliary requirement,
// in reading order, whose vna_other is its index.
void link_requirements(Binary& binary) {
  // Holds plain pointers into records owned by the requirements, so linking waits until all of
  // them are stored in the Binary. Assignment through [] lets a later record replace an earlier
  // one of the same index.
  std::unordered_map<uint16_t, SymbolVersionAux*> by_index;
  // The size is summed from the records kept, not measured in the file: one requirement with two
  // auxiliary records adds one Elf_Verneed and two Elf_Vernaux. It adds to the value already
  // there.
  uint64_t& size = binary.parsed_sizes().verneed_size;
  for (const auto& requirement : binary.symbol_version_requirements()) {
    size += sizeof(details::Elf_Verneed);
    for (const auto& aux : requirement->auxiliary_requirements()) {
      size += sizeof(details::Elf_Vernaux);
      by_index[aux->other()] = aux.get();
    }
  }
  for (const auto& version : binary.symbol_versions()) {
    auto found = by_index.find(version->value() & HIDDEN_MASK);
    if (found != by_index.end()) {
      version->set_auxiliary(found->second);
    }
  }
}

// Points each symbol version still without a name at the first name of the first definition
// of its index; the local and global indices 0 and 1 name no definition.
void link_definitions(Binary& binary) {
  std::unordered_map<uint16_t, SymbolVersionAux*> by_index;
  for (const auto& definition : binary.symbol_version_definitions()) {
    // A definition without names is passed over, so front() is valid and a later definition of the
    // same index can still supply the name.
    if (definition->ndx() >= FIRST_DEFINED_INDEX && !definition->names().empty()) {
      // Unlike the assignment in link_requirements, emplace leaves an existing key alone, which is
      // what makes the first definition win.
      by_index.emplace(definition->ndx(), definition->names().front().get());
    }
  }
  for (const auto& version : binary.symbol_versions()) {
    // A version already linked by a requirement keeps that link.
    if (version->auxiliary() != nullptr) {
      continue;
    }
    auto found = by_index.find(version->value() & HIDDEN_MASK);
    if (found != by_index.end()) {
      version->set_auxiliary(found->second);
    }
  }
}

// Reads the Verdaux chain of one definition starting at the stream position; false when the
// budget ran out. `extent` grows to the end of every record looked at.
template <class ELF_T>
bool read_definition_names(SymbolTablesContext& context, SymbolVersionDefinition& definition,
                           uint16_t count, uint64_t table, const StringTable& strings, uint64_t& extent,
                           VersionBudget& budget) {
  using Verdaux = typename ELF_T::Verdaux;
  BinaryStream& stream = context.stream;
  for (uint32_t j = 0; j < count; ++j) {
    if (!budget.take_record()) {
      return false;
    }
    const uint64_t at = stream.position();
    // Taking the maximum matters because names need not follow their definition: with names ending
    // at byte 108 and the next definition ending at byte 40, the extent stays 108. It grows before
    // the read, so a record that turns out unreadable is counted as well.
    extent = std::max(extent, at - table + sizeof(Verdaux));
    Result<Verdaux> record = stream.peek_value<Verdaux>(at);
    if (!record) {
      return true;
    }
    if (std::optional<std::string> name = version_name(context, strings, record->vda_name)) {
      definition.add_name(std::make_unique<SymbolVersionAux>(std::move(*name)));
    }
    if (record->vda_next == 0) {
      return true;
    }
    // The stream position carries the chain from one pass to the next; read_version_definitions
    // puts it back on the definition afterwards.
    stream.set_position(add_offset(at, record->vda_next));
  }
  return true;
}

}  // namespace

Status read_version_indices(SymbolTablesContext& context, uint64_t offset) {
  Binary& binary = context.binary;
  // The index table has no length of its own; it runs parallel to the dynamic symbols, so without
  // symbols there is nothing to read.
  const size_t count = binary.dynamic_symbols().size();
  if (count == 0) {
    return {};
  }
  BinaryStream& stream = context.stream;
  Binary::symbol_versions_t& versions = binary.symbol_versions();
  // Reserving before the block is created means that a failed reservation throws while there is no
  // block yet to give back.
  versions.reserve(versions.size() + count);
  // One block for the table's versions, as for the symbols they belong to; memory that is not
  // there ends the parse as any other allocation does (Parser::parse).
  ObjectBlock* block = ObjectBlock::create(count, sizeof(SymbolVersion));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  // Counts the versions really built. If the stream ends after 7 of 10 indices, the block is
  // settled for 7 and the position ends at offset + 14.
  uint64_t made = 0;
  stream.visit_values<uint16_t>(offset, count, [&](uint16_t index) {
    versions.emplace_back(block->make<SymbolVersion>(made++, index));
  });
  block->settle(made);
  stream.set_position(offset + made * sizeof(uint16_t));
  return {};
}

// Walks with peeks at computed offsets, so the two nested chains need no shared stream position.
// Verneed links lead from record to record, and vn_aux leads from a record to its own Vernaux
// chain.
template <class ELF_T>
Status read_version_requirements(SymbolTablesContext& context, uint64_t offset, uint32_t count) {
  using Verneed = typename ELF_T::Verneed;
  const StringTable strings = dynamic_strings(context);
  VersionBudget budget(context.stream.size(), "version requirements");
  uint64_t current = offset;
  for (uint32_t i = 0; i < count; ++i) {
    if (!budget.take_record()) {
      break;
    }
    Result<Verneed> record = context.stream.peek_value<Verneed>(current);
    if (!record) {
      break;
    }
    auto requirement = std::make_unique<SymbolVersionRequirement>(*record);
    if (std::optional<std::string> name = version_name(context, strings, record->vn_file)) {
      requirement->set_file_name(std::move(*name));
    }
    // Only a requirement with an auxiliary chain is stored; one without is used just for its
    // vn_next.
    if (record->vn_cnt != 0 && record->vn_aux != 0) {
      const bool more = read_aux_requirements<ELF_T>(context, *requirement, add_offset(current, record->vn_aux),
                                                     record->vn_cnt, strings, budget);
      // Stored before the budget result is looked at, so a chain cut short keeps the records it
      // already has.
      context.binary.symbol_version_requirements().push_back(std::move(requirement));
      if (!more) {
        break;
      }
    }
    if (record->vn_next == 0) {
      break;
    }
    current = add_offset(current, record->vn_next);
  }
  // Runs after every way out of the loop, so a truncated table still links what it gave.
  link_requirements(context.binary);
  return {};
}

template <class ELF_T>
Status read_version_definitions(SymbolTablesContext& context, uint64_t offset, uint32_t count) {
  using Verdef = typename ELF_T::Verdef;
  BinaryStream& stream = context.stream;
  const StringTable strings = dynamic_strings(context);
  VersionBudget budget(stream.size(), "version definitions");
  // The walk moves the stream itself, unlike the one over the requirements, so the position is
  // saved here and put back at the end.
  const uint64_t saved = stream.position();
  uint64_t extent = 0;
  stream.set_position(offset);
  for (uint32_t i = 0; i < count; ++i) {
    if (!budget.take_record()) {
      break;
    }
    const uint64_t at = stream.position();
    // Measured from the table's start: a 20-byte Verdef at 0 whose single 8-byte Verdaux follows
    // at 20 gives an extent of 28.
    extent = std::max(extent, at - offset + sizeof(Verdef));
    Result<Verdef> record = stream.peek_value<Verdef>(at);
    if (!record) {
      break;
    }
    auto definition = std::make_unique<SymbolVersionDefinition>(*record);
    stream.set_position(add_offset(at, record->vd_aux));
    const bool more = read_definition_names<ELF_T>(context, *definition, record->vd_cnt, offset, strings,
                                                   extent, budget);
    // The names left the stream somewhere in their chain; vd_next counts from the definition, so
    // the position returns to it first.
    stream.set_position(at);
    context.binary.symbol_version_definitions().push_back(std::move(definition));
    if (!more || record->vd_next == 0) {
      break;
    }
    stream.set_position(add_offset(at, record->vd_next));
  }
  context.binary.parsed_sizes().verdef_size = extent;
  link_definitions(context.binary);
  stream.set_position(saved);
  return {};
}

// The header only declares these templates, so both classes are instantiated here for callers in
// other files to link against.
template Status read_version_requirements<ELF32>(SymbolTablesContext&, uint64_t, uint32_t);
template Status read_version_requirements<ELF64>(SymbolTablesContext&, uint64_t, uint32_t);
template Status read_version_definitions<ELF32>(SymbolTablesContext&, uint64_t, uint32_t);
template Status read_version_definitions<ELF64>(SymbolTablesContext&, uint64_t, uint32_t);

template <class ELF_T>
Status Parser::parse_version_indices(uint64_t offset) {
  // The callback defers the search for the string table until a reader asks for it, and the index
  // reader never does. It captures this, so the context must not outlive the call.
  SymbolTablesContext context{*binary_, *stream_, section_index_, names_,
                              [this] { return dynamic_string_table<ELF_T>(nullptr); }};
  return read_version_indices(context, offset);
}

template <class ELF_T>
Status Parser::parse_version_requirements(uint64_t offset, uint32_t count) {
  // With a null stream the search has no table being read to scan: it uses the stored DT_STRTAB
  // entry or else the PT_DYNAMIC segment.
  SymbolTablesContext context{*binary_, *stream_, section_index_, names_,
                              [this] { return dynamic_string_table<ELF_T>(nullptr); }};
  return read_version_requirements<ELF_T>(context, offset, count);
}

template <class ELF_T>
Status Parser::parse_version_definitions(uint64_t offset, uint32_t count) {
  SymbolTablesContext context{*binary_, *stream_, section_index_, names_,
                              [this] { return dynamic_string_table<ELF_T>(nullptr); }};
  return read_version_definitions<ELF_T>(context, offset, count);
}

template Status Parser::parse_version_indices<ELF32>(uint64_t);
template Status Parser::parse_version_indices<ELF64>(uint64_t);
template Status Parser::parse_version_requirements<ELF32>(uint64_t, uint32_t);
template Status Parser::parse_version_requirements<ELF64>(uint64_t, uint32_t);
template Status Parser::parse_version_definitions<ELF32>(uint64_t, uint32_t);
template Status Parser::parse_version_definitions<ELF64>(uint64_t, uint32_t);

}  // namespace morv
