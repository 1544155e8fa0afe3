#pragma once
// The process-info and process-status records of core files, laid out as the file stores them
// for each ELF class. They are copied out of the description and swapped, never overlaid.
#include <cstdint>

#include "core/elf_records.hpp"
#include "core/endian.hpp"

namespace morv::details {

struct Elf32_Prpsinfo {
  uint8_t pr_state;
  uint8_t pr_sname;
  uint8_t pr_zomb;
  uint8_t pr_nice;
  uint32_t pr_flag;
  uint16_t pr_uid;
  uint16_t pr_gid;
  uint32_t pr_pid;
  uint32_t pr_ppid;
  uint32_t pr_pgrp;
  uint32_t pr_sid;
  char pr_fname[16];
  char pr_psargs[80];
};

// The flag word is 64-bit and naturally aligned, hence the four unused bytes before it.
struct Elf64_Prpsinfo {
  uint8_t pr_state;
  uint8_t pr_sname;
  uint8_t pr_zomb;
  uint8_t pr_nice;
  uint32_t pr_pad;
  uint64_t pr_flag;
  uint32_t pr_uid;
  uint32_t pr_gid;
  uint32_t pr_pid;
  uint32_t pr_ppid;
  uint32_t pr_pgrp;
  uint32_t pr_sid;
  char pr_fname[16];
  char pr_psargs[80];
};

// The status block that leads a process-status note; the general registers follow it.
template <class Word>
struct Elf_Prstatus {
  int32_t si_signo;
  int32_t si_code;
  int32_t si_errno;
  uint16_t pr_cursig;
  uint16_t pr_reserved;
  Word pr_sigpend;
  Word pr_sighold;
  int32_t pr_pid;
  int32_t pr_ppid;
  int32_t pr_pgrp;
  int32_t pr_sid;
  Word pr_times[8];  // user, system, children's user, children's system: seconds, microseconds
};

using Elf32_Prstatus = Elf_Prstatus<uint32_t>;
using Elf64_Prstatus = Elf_Prstatus<uint64_t>;

static_assert(sizeof(Elf32_Prpsinfo) == 124 && sizeof(Elf64_Prpsinfo) == 136);
static_assert(sizeof(Elf32_Prstatus) == 72 && sizeof(Elf64_Prstatus) == 112);

// Found by argument-dependent lookup from the stream's typed reads.
template <class Prpsinfo>
constexpr void swap_prpsinfo(Prpsinfo& r) {
  swap_endian(r.pr_flag);
  swap_endian(r.pr_uid);
  swap_endian(r.pr_gid);
  swap_endian(r.pr_pid);
  swap_endian(r.pr_ppid);
  swap_endian(r.pr_pgrp);
  swap_endian(r.pr_sid);
}

constexpr void swap_record_endian(Elf32_Prpsinfo& r) { swap_prpsinfo(r); }
constexpr void swap_record_endian(Elf64_Prpsinfo& r) { swap_prpsinfo(r); }

template <class Word>
constexpr void swap_record_endian(Elf_Prstatus<Word>& r) {
  swap_endian(r.si_signo);
  swap_endian(r.si_code);
  swap_endian(r.si_errno);
  swap_endian(r.pr_cursig);
  swap_endian(r.pr_reserved);
  swap_endian(r.pr_sigpend);
  swap_endian(r.pr_sighold);
  swap_endian(r.pr_pid);
  swap_endian(r.pr_ppid);
  swap_endian(r.pr_pgrp);
  swap_endian(r.pr_sid);
  for (Word& t : r.pr_times) {
    swap_endian(t);
  }
}

}  // namespace morv::details

namespace morv {

// The core records of one ELF class, beside the class's own record family.
template <class ELFT>
struct CoreRecords;

template <>
struct CoreRecords<ELF32> {
  using Prpsinfo = details::Elf32_Prpsinfo;
  using Prstatus = details::Elf32_Prstatus;
};

template <>
struct CoreRecords<ELF64> {
  using Prpsinfo = details::Elf64_Prpsinfo;
  using Prstatus = details::Elf64_Prstatus;
};

}  // namespace morv
