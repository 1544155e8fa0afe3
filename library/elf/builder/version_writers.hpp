#pragma once
// The version definition table (Verdef records, then one shared run of Verdaux records per
// distinct name list) and the version requirement table (each Verneed followed by its
// Vernaux records). The records have one layout in both classes.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "elf/binary.hpp"
#include "elf/builder/dynamic_symbol_writer.hpp"

namespace morv {

// The names of one version definition, in its order. Definitions with equal lists share
// one run of Verdaux records; the runs follow the set's order.
using VersionNameList = std::vector<std::string>;
using VersionNameLists = std::set<VersionNameList>;
using VersionListOf = std::unordered_map<const SymbolVersionDefinition*, const VersionNameList*>;
using VerdauxOffsets = std::unordered_map<const VersionNameList*, uint64_t>;

// The whole DT_VERDEF table. verdaux_offsets receives the offset of each list's run within the
// Verdaux area. Any name or list without an offset fails before anything is encoded.
Result<std::vector<uint8_t>> encode_version_definitions(const Binary::version_definitions_t& definitions,
                                                        const VersionNameLists& lists, const VersionListOf& list_of,
                                                        const StringOffsets& offsets, bool big_endian,
                                                        VerdauxOffsets& verdaux_offsets);

// The whole DT_VERNEED table. A stale vna_hash is corrected in the model as well. A file or
// version name without an offset fails: offset 0 would name the empty string.
Result<std::vector<uint8_t>> encode_version_requirements(Binary::version_requirements_t& requirements,
                                                         const StringOffsets& offsets, bool big_endian);

// Byte size of the DT_VERDEF table for these definitions and distinct lists.
uint64_t version_definitions_size(size_t definitions, const VersionNameLists& lists);
// Byte size of the DT_VERNEED table.
uint64_t version_requirements_size(const Binary::version_requirements_t& requirements);

}  // namespace morv
