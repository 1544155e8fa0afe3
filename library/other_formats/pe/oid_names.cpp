#include "other_formats/pe/oid_names.hpp"

#include <string_view>
#include <unordered_map>

#include "other_formats/pe/oid_table.hpp"

namespace morv::pe {

namespace {

using OidMap = std::unordered_map<std::string_view, const char*>;

// Built by the first caller; a function-local static is initialised once even when several
// threads arrive together, and is destroyed at exit.
const OidMap& oid_map() {
  static const OidMap map = [] {
    OidMap m;
    m.reserve(oid_names().size());
    for (const OidName& row : oid_names()) m.emplace(row.key, row.name);
    return m;
  }();
  return map;
}

}  // namespace

std::string oid_to_name(const std::string& oid) {
  const OidMap& map = oid_map();
  const auto it = map.find(oid);
  return it != map.end() ? std::string(it->second) : oid;
}

}  // namespace morv::pe
