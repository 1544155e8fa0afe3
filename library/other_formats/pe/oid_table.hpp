#pragma once
// The dotted-OID-to-name rows, in table order. The rows are generated (see oid_table.cpp).
#include <span>

namespace morv::pe {

struct OidName {
  const char* key;
  const char* name;
};

std::span<const OidName> oid_names();

}  // namespace morv::pe
