#pragma once
// Names of the EI_OSABI byte.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

// The (EI_OSABI, name) rows sorted by value; 3 and 0x40 have two rows each.
std::span<const NameRow<uint8_t>> os_abi_name_table();

// The first name of an EI_OSABI value ("LINUX" for 3), "UNKNOWN" when it has none.
const char* os_abi_name(uint8_t os_abi);

}  // namespace morv
