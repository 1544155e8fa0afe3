#pragma once
// readelf's texts for the values the normal form compares as numbers: type names to raw
// values, section flags as readelf's letters, the machine names, the dynamic flag names.
#include <cstdint>
#include <optional>
#include <string>

namespace morv::test {

// readelf's "Machine:" text, or "machine#N" for a machine this table lacks.
std::string readelf_machine_name(uint32_t e_machine);

// The raw sh_type / p_type of readelf's type column ("PROGBITS", "LOOS+0x..." ...).
std::optional<uint64_t> readelf_section_type(const std::string& text);
std::optional<uint64_t> readelf_segment_type(const std::string& text);

// readelf's Flg letters of sh_flags ("WAX", "AMS" ...); the GNU flags have letters only in
// files of their OS ABIs.
std::string readelf_section_flags(uint64_t flags, uint32_t e_machine, uint8_t os_abi);

// The value of a dynamic entry that readelf prints as names: DT_PLTREL ("RELA"), DT_FLAGS
// ("BIND_NOW"), DT_FLAGS_1 ("Flags: NOW PIE"), DT_MIPS_FLAGS ("NOTPOT").
std::optional<uint64_t> readelf_named_dynamic_value(uint64_t tag, const std::string& text);

}  // namespace morv::test
