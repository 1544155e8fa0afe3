#pragma once
// Helpers the whole library uses: the ELF test of a path and the two symbol-name hashes.
#include <cstdint>
#include <string>

namespace morv {

// True when the file opens and begins with the ELF magic.
bool is_elf(const std::string& path);

// The System V ABI hash of a NUL-terminated name (DT_HASH and the version records).
uint32_t elf_hash(const char* name);

// The GNU hash of a NUL-terminated name (DT_GNU_HASH).
uint32_t gnu_hash(const char* name);

}  // namespace morv
