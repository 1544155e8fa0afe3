#pragma once
// Reading the GNU symbol-versioning tables (DT_VERSYM, DT_VERNEED, DT_VERDEF) into the Binary
// and pointing each symbol version at the name record of its index.
#include <cstdint>

#include "core/result.hpp"

namespace morv {

struct SymbolTablesContext;

// One SymbolVersion per dynamic symbol, from the 16-bit indices at the file offset of
// DT_VERSYM; fewer when the table ends early. Always success.
Status read_version_indices(SymbolTablesContext& context, uint64_t offset);

// `count` Verneed records from the file offset of DT_VERNEED with their Vernaux chains;
// records `verneed_size` and links the symbol versions whose index a requirement names.
// Always success.
template <class ELF_T>
Status read_version_requirements(SymbolTablesContext& context, uint64_t offset, uint32_t count);

// `count` Verdef records from the file offset of DT_VERDEF with their names; records
// `verdef_size` and links the symbol versions still without a name to the first name of their
// index's definition (indices 2 and up). The stream position is kept. Always success.
template <class ELF_T>
Status read_version_definitions(SymbolTablesContext& context, uint64_t offset, uint32_t count);

}  // namespace morv
