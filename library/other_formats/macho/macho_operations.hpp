#pragma once
// Derived values of Mach-O records that the structural hash feeds.
#include <cstdint>
#include <string>

#include "other_formats/macho/macho_shapes.hpp"

namespace morv::macho {

// The name of the section's segment when it has one with a name, else the name stored in the
// section.
std::string section_segment_name(const Section& section);

// A packed chained pointer's target: the low `target_bits` bits stay, the eight bits above
// them move to bits 56..63.
uint64_t unpack_rebase_target(uint64_t raw, unsigned target_bits);

// The address a chained-fixup rebase points at; 0 for a kind it cannot decode.
uint64_t rebase_target(const RelocationFixup& fixup);

// The value of a scattered relocation; 0xFFFFFFFF, with an error, for any other.
uint32_t scattered_value(const RelocationObject& relocation);

}  // namespace morv::macho
