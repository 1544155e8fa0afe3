#pragma once
// Names of the values that the core-file and ABI-tag notes hold: operating systems,
// auxiliary-vector types and the general registers of each machine.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

enum class AbiTagOs : uint32_t {
  LINUX = 0,
  GNU = 1,
  SOLARIS2 = 2,
  FREEBSD = 3,
  NETBSD = 4,
  SYLLABLE = 5,
  NACL = 6,
};

enum class AuxType : int32_t {
  END = 0,
  IGNORE_TY = 1,
  EXECFD = 2,
  PHDR = 3,
  PHENT = 4,
  PHNUM = 5,
  PAGESZ = 6,
  BASE = 7,
  FLAGS = 8,
  ENTRY = 9,
  NOTELF = 10,
  UID = 11,
  EUID = 12,
  GID = 13,
  EGID = 14,
  TGT_PLATFORM = 15,
  HWCAP = 16,
  CLKTCK = 17,
  FPUCW = 18,
  DCACHEBSIZE = 19,
  ICACHEBSIZE = 20,
  UCACHEBSIZE = 21,
  IGNOREPPC = 22,
  SECURE = 23,
  BASE_PLATFORM = 24,
  RANDOM = 25,
  HWCAP2 = 26,
  EXECFN = 31,
  SYSINFO = 32,
  SYSINFO_EHDR = 33,
};

// "UNKNOWN" for a value without a name.
const char* abi_tag_os_name(AbiTagOs os);
const char* aux_type_name(AuxType type);

// The general registers a process-status note holds after its status block, in note order;
// empty for a machine without a table.
std::span<const NameRow<uint32_t>> core_register_names(uint32_t e_machine);
// The name of register `index` of the machine; "UNKNOWN" when it has none.
const char* core_register_name(uint32_t e_machine, uint32_t index);

std::span<const NameRow<AbiTagOs>> abi_tag_os_name_table();
std::span<const NameRow<AuxType>> aux_type_name_table();

}  // namespace morv
