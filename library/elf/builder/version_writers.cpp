/*
 * Sizes, encodes and writes the GNU symbol version definitions and requirements. The sizing steps
 * compare what the tables need with what the parsed file held and record a new size in the layout
 * when more room is needed or relocation is forced. The write steps later encode the records with
 * name offsets from the new dynamic string table and patch them in at the address of the matching
 * dynamic entry. The layout's name lists and string offsets must therefore be filled before
 * anything is written.
 */
#include "elf/builder/version_writers.hpp"

#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/elf_helpers.hpp"
#include "elf/section.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv {
namespace {

// These sizes also serve as the link values in the records, which are byte distances. The records
// have the same layout in ELF32 and ELF64, so one set serves both: 20, 8, 16 and 16 bytes.
constexpr uint32_t VERDEF_SIZE = sizeof(details::Elf_Verdef);
constexpr uint32_t VERDAUX_SIZE = sizeof(details::Elf_Verdaux);
constexpr uint32_t VERNEED_SIZE = sizeof(details::Elf_Verneed);
constexpr uint32_t VERNAUX_SIZE = sizeof(details::Elf_Vernaux);

// A name without an offset stops the encoding, since a record with a made-up offset would name
// another version or file.
Result<uint32_t> name_offset(const StringOffsets& offsets, const std::string& name) {
  const std::optional<uint32_t> found = offsets.find(name);
  if (!found) {
    log_error("Can't find dynstr offset for '{}'", name);
    return ErrorCode::LOOKUP_FAILED;
  }
  return *found;
}

Status encode_verdaux_area(const VersionNameLists& lists, const StringOffsets& offsets, OutputStream& area,
                           VerdauxOffsets& verdaux_offsets) {
  for (const VersionNameList& list : lists) {
    // The run's start is counted from the area's beginning and keyed by the list's own address, so
    // the lists must stay in place until the definitions have looked them up. Lists of two names
    // and one name start at 0 and 16.
    verdaux_offsets[&list] = area.size();
    for (size_t i = 0; i < list.size(); ++i) {
      Result<uint32_t> name = name_offset(offsets, list[i]);
      if (!name) {
        return name.error();
      }
      // The link is the distance to the next name of the same list; the last one holds 0, which
      // keeps a chain from running into the next list's names.
      const details::Elf_Verdaux record{*name, i + 1 < list.size() ? VERDAUX_SIZE : 0};
      area.write_value(record);
    }
  }
  return {};
}

}  // namespace

// Names are counted per list, not per definition, because definitions that map to one list share
// its run. Two definitions with lists of two names and one name take 2 * 20 + 3 * 8 = 64 bytes.
uint64_t version_definitions_size(size_t definitions, const VersionNameLists& lists) {
  uint64_t names = 0;
  for (const VersionNameList& list : lists) {
    names += list.size();
  }
  return uint64_t{VERDEF_SIZE} * definitions + uint64_t{VERDAUX_SIZE} * names;
}

// Each requirement carries its own auxiliaries, so nothing is shared: one file with three versions
// takes 16 + 3 * 16 = 64 bytes.
uint64_t version_requirements_size(const Binary::version_requirements_t& requirements) {
  uint64_t size = 0;
  for (const auto& requirement : requirements) {
    size += VERNEED_SIZE + uint64_t{VERNAUX_SIZE} * requirement->auxiliary_requirements().size();
  }
  return size;
}

Result<std::vector<uint8_t>> encode_version_definitions(const Binary::version_definitions_t& definitions,
                                                        const VersionNameLists& lists, const VersionListOf& list_of,
                                                        const StringOffsets& offsets, bool big_endian,
                                                        VerdauxOffsets& verdaux_offsets) {
  OutputStream area;
  area.set_swap(big_endian);
  // The names are encoded first, into a stream of their own, because each definition record needs
  // the position of its run.
  if (Status status = encode_verdaux_area(lists, offsets, area, verdaux_offsets); !status) {
    return status.error();
  }
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(VERDEF_SIZE * definitions.size() + area.size());
  const uint64_t n = definitions.size();
  for (uint64_t i = 0; i < n; ++i) {
    const SymbolVersionDefinition& definition = *definitions[i];
    // Two lookups by address lead from the definition to its list and from the list to its run.
    // Both must refer to the same list objects, or the encoding fails with LOOKUP_FAILED.
    auto list = list_of.find(&definition);
    if (list == list_of.end()) {
      log_error("Can't find list of names");
      return ErrorCode::LOOKUP_FAILED;
    }
    auto run = verdaux_offsets.find(list->second);
    if (run == verdaux_offsets.end()) {
      log_error("Can't find names offset");
      return ErrorCode::LOOKUP_FAILED;
    }
    details::Elf_Verdef record{};
    record.vd_version = definition.version();
    record.vd_flags = definition.flags();
    record.vd_ndx = definition.ndx();
    // Readers walk the run by this count, so the mapped list has to hold as many names as the
    // definition does. The field has 16 bits.
    record.vd_cnt = static_cast<uint16_t>(definition.names().size());
    record.vd_hash = definition.hash();
    // The offset is relative to this record, not to the table. With two definitions, the second
    // one (at 20) and a run at 16 give 40 + 16 - 20 = 36, and 20 + 36 is 56, the run's place
    // behind both records.
    record.vd_aux = static_cast<uint32_t>(n * VERDEF_SIZE + run->second - VERDEF_SIZE * i);
    record.vd_next = i + 1 < n ? VERDEF_SIZE : 0;
    out.write_value(record);
  }
  // The names go directly behind the last definition record, the place every vd_aux was computed
  // for.
  out.write(area.raw().data(), area.raw().size());
  if (out.failed() || area.failed()) {
    log_error("Can't allocate the version definition table");
    return ErrorCode::BUILD_FAILED;
  }
  return out.take();
}

namespace {

// The hash is recomputed from the name because the loader matches versions by it; a stale value is
// corrected in the model too, not just in the record.
Status encode_vernaux(SymbolVersionAuxRequirement& aux, bool last, const StringOffsets& offsets, OutputStream& out) {
  const uint32_t hash = elf_hash(aux.name().c_str());
  if (hash != aux.hash()) {
    log_warn("Hash value for {} does not match. Updating ...", aux.name());
    aux.set_hash(hash);
  }
  Result<uint32_t> name = name_offset(offsets, aux.name());
  if (!name) {
    return name.error();
  }
  details::Elf_Vernaux record{};
  record.vna_hash = hash;
  record.vna_flags = aux.flags();
  record.vna_other = aux.other();
  record.vna_name = *name;
  record.vna_next = last ? 0 : VERNAUX_SIZE;
  out.write_value(record);
  return {};
}

}  // namespace

// Each file record is followed at once by its own auxiliary records, unlike the definitions, whose
// names all come after the last record.
Result<std::vector<uint8_t>> encode_version_requirements(Binary::version_requirements_t& requirements,
                                                         const StringOffsets& offsets, bool big_endian) {
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(version_requirements_size(requirements));
  for (size_t i = 0; i < requirements.size(); ++i) {
    SymbolVersionRequirement& requirement = *requirements[i];
    const auto& auxiliaries = requirement.auxiliary_requirements();
    Result<uint32_t> file = name_offset(offsets, requirement.file_name());
    if (!file) {
      return file.error();
    }
    details::Elf_Verneed record{};
    record.vn_version = requirement.version();
    record.vn_cnt = static_cast<uint16_t>(auxiliaries.size());
    record.vn_file = *file;
    // The first auxiliary starts right behind this record; a requirement without any gets 0, not a
    // link to the next requirement.
    record.vn_aux = auxiliaries.empty() ? 0 : VERNEED_SIZE;
    // The link skips this record and its auxiliaries: with two of them it is 16 + 2 * 16 = 48. The
    // last requirement ends the chain with 0.
    record.vn_next =
        i + 1 < requirements.size() ? static_cast<uint32_t>(VERNEED_SIZE + VERNAUX_SIZE * auxiliaries.size()) : 0;
    out.write_value(record);
    for (size_t k = 0; k < auxiliaries.size(); ++k) {
      if (Status status = encode_vernaux(*auxiliaries[k], k + 1 == auxiliaries.size(), offsets, out); !status) {
        return status.error();
      }
    }
  }
  if (out.failed()) {
    log_error("Can't allocate the version requirement table");
    return ErrorCode::BUILD_FAILED;
  }
  return out.take();
}

Status Builder::size_verdef() {
  ExeLayout& layout = *exe_layout();
  const auto& definitions = binary_.symbol_version_definitions();
  if (!config_.rebuild_verdef || binary_.get_dynamic_entry(DynamicTag::VERDEF) == nullptr) {
    return {};
  }
  // Definitions without any mapped name list mean that the lists were not built before this step;
  // the size would then leave out their names.
  if (!definitions.empty() && layout.verdef_list_of.empty()) {
    log_error("Inconsistent state");
    return ErrorCode::BUILD_FAILED;
  }
  const uint64_t size = version_definitions_size(definitions.size(), layout.verdef_name_lists);
  // A table that still fits its old room leaves the new size untouched, unless relocation is
  // forced.
  if (binary_.parsed_sizes().verdef_size < size || config_.force_relocation) {
    layout.new_verdef_size = size;
  }
  return {};
}

// Follows the rule of size_verdef but cannot fail: the size comes from the requirements alone,
// with no lists to prepare first.
void Builder::size_verneed() {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_verneed || binary_.get_dynamic_entry(DynamicTag::VERNEED) == nullptr) {
    return;
  }
  const uint64_t size = version_requirements_size(binary_.symbol_version_requirements());
  if (binary_.parsed_sizes().verneed_size < size || config_.force_relocation) {
    layout.new_verneed_size = size;
  }
}

template <class ELF>
Status Builder::write_version_definitions() {
  const DynamicEntry* verdef = binary_.get_dynamic_entry(DynamicTag::VERDEF);
  if (verdef == nullptr) {
    log_error("Can't find DT_VERDEF");
    return ErrorCode::LOOKUP_FAILED;
  }
  const auto& definitions = binary_.symbol_version_definitions();
  // A differing count is only reported and does not stop the write; a missing DT_VERDEFNUM is
  // accepted silently.
  if (const DynamicEntry* count = binary_.get_dynamic_entry(DynamicTag::VERDEFNUM);
      count != nullptr && count->value() != definitions.size()) {
    log_warn("The number of symbol version definition entries in the binary differ from the value in DT_VERDEFNUM");
  }
  ExeLayout& layout = *exe_layout();
  // Encoding also fills the layout's map of run positions, which is why the layout is not const
  // here.
  Result<std::vector<uint8_t>> table =
      encode_version_definitions(definitions, layout.verdef_name_lists, layout.verdef_list_of, layout.dynstr_offsets,
                                 layout.big_endian(), layout.verdaux_offsets);
  if (!table) {
    return table.error();
  }
  return patch_address(static_cast<typename ELF::uint>(verdef->value()), *table);
}

template <class ELF>
Status Builder::write_version_requirements() {
  const DynamicEntry* verneed = binary_.get_dynamic_entry(DynamicTag::VERNEED);
  if (verneed == nullptr) {
    log_error("Can't find DT_VERNEED");
    return ErrorCode::LOOKUP_FAILED;
  }
  // Unlike its counterpart for definitions, this count entry is required: without it the write
  // fails before anything is encoded.
  const DynamicEntry* count = binary_.get_dynamic_entry(DynamicTag::VERNEEDNUM);
  if (count == nullptr) {
    log_error("Can't find DT_VERNEEDNUM");
    return ErrorCode::LOOKUP_FAILED;
  }
  auto& requirements = binary_.symbol_version_requirements();
  if (count->value() != requirements.size()) {
    log_warn("The number of symbol version requirement entries in the binary differ from the value in DT_VERNEEDNUM");
  }
  const ExeLayout& layout = *exe_layout();
  Result<std::vector<uint8_t>> table =
      encode_version_requirements(requirements, layout.dynstr_offsets, layout.big_endian());
  if (!table) {
    return table.error();
  }
  const auto address = static_cast<typename ELF::uint>(verneed->value());
  // Only a section that starts exactly at the table is updated, so one that merely contains the
  // address keeps its header. Its sh_info holds the number of file records. This runs after the
  // encoding succeeded, so a failed one leaves the section as it was.
  if (Section* section = binary_.section_from_virtual_address(address, true);
      section != nullptr && section->virtual_address() == address) {
    section->set_information(static_cast<uint32_t>(requirements.size()));
    section->set_size(table->size());
  }
  return patch_address(address, *table);
}

// Both writers are templates defined in this source file, so each ELF class needs its
// instantiation here to be linked from elsewhere.
#define MORV_VERSIONS_INSTANTIATE(ELF)                         \
  template Status Builder::write_version_definitions<ELF>();   \
  template Status Builder::write_version_requirements<ELF>();
MORV_VERSIONS_INSTANTIATE(ELF32)
MORV_VERSIONS_INSTANTIATE(ELF64)
#undef MORV_VERSIONS_INSTANTIATE

}  // namespace morv
