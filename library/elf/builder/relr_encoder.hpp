#pragma once
// The RELR form of relative relocations: address words (bit 0 clear) and bitmap words (bit 0
// set) whose bit k stands for the word k - 1 behind the address the table has reached.
#include <cstdint>
#include <vector>

#include "core/result.hpp"

namespace morv {

// Encodes the addresses (any order, duplicates kept) into RELR words of the class's width, in
// the target's byte order. An empty list gives an empty table. BUILD_FAILED for an odd
// address, which the form cannot hold (a word with bit 0 set is a bitmap).
template <class ELF_T>
Result<std::vector<uint8_t>> encode_relr(std::vector<uint64_t> addresses, bool big_endian);

}  // namespace morv
