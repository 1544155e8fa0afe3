/*
 * Decodes one thread's status block and the general registers stored behind it. The file's class
 * sets the record layout and the register width, while the machine sets how many registers are
 * expected and their names. The two parts are read independently, so status() can succeed where
 * register_values() returns nothing. print() shows both, with zeros for a status block that cannot
 * be read.
 */
#include "elf/notes/note_core_prstatus.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"
#include "elf/notes/core_names.hpp"
#include "elf/notes/core_records.hpp"
#include "elf/notes/note_bytes.hpp"

namespace morv {
namespace {

// Takes one time from the flat array of four (seconds, microseconds) pairs. Index 1 reads times[2]
// and times[3]; an index above 3 would read past the array.
template <class Word>
CoreTimeval timeval_at(const Word (&times)[8], size_t index) {
  return {times[2 * index], times[2 * index + 1]};
}

template <class ELFT>
CoreStatusBlock decode_status(const Note& note) {
  DescriptionStream stream(note);
  Result<typename CoreRecords<ELFT>::Prstatus> record = stream->peek_value<typename CoreRecords<ELFT>::Prstatus>(0);
  if (!record) {
    // The caller gets a zeroed block and no error, so it cannot tell a short description from a
    // block of zeros.
    return {};
  }
  CoreStatusBlock status;
  status.signo = record->si_signo;
  status.code = record->si_code;
  status.sigerrno = record->si_errno;
  status.cursig = record->pr_cursig;
  status.reserved = record->pr_reserved;
  status.sigpend = record->pr_sigpend;
  status.sighold = record->pr_sighold;
  status.pid = record->pr_pid;
  status.ppid = record->pr_ppid;
  status.pgrp = record->pr_pgrp;
  status.sid = record->pr_sid;
  // The pairs are stored in the order user, system, children's user, children's system.
  status.utime = timeval_at(record->pr_times, 0);
  status.stime = timeval_at(record->pr_times, 1);
  status.cutime = timeval_at(record->pr_times, 2);
  status.cstime = timeval_at(record->pr_times, 3);
  return status;
}

// The registers follow the status block, one word of the class each.
template <class ELFT>
std::vector<uint64_t> decode_registers(const Note& note, size_t count) {
  using Word = typename ELFT::uint;
  // The record's size, padding included, is where the registers begin, so a change to the Prstatus
  // layout moves every register read.
  constexpr uint64_t first = sizeof(typename CoreRecords<ELFT>::Prstatus);
  DescriptionStream stream(note);
  std::vector<uint64_t> values;
  values.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    // With 4-byte words, register 2 is read 8 bytes after the status block; with 8-byte words, 16
    // bytes after it.
    Result<Word> value = stream->peek_value<Word>(first + k * sizeof(Word));
    if (!value) {
      // Drops the registers read so far, so the result holds either count values or none.
      return {};
    }
    values.push_back(*value);
  }
  return values;
}

}  // namespace

NoteCorePrstatus::~NoteCorePrstatus() = default;

void NoteCorePrstatus::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCorePrstatus::clone() const { return std::make_unique<NoteCorePrstatus>(*this); }

CoreStatusBlock NoteCorePrstatus::status() const {
  return elf_class() == ELF32::elf_class ? decode_status<ELF32>(*this) : decode_status<ELF64>(*this);
}

std::vector<uint64_t> NoteCorePrstatus::register_values() const {
  // The name table also gives the number of registers to read, so the names and the values must
  // keep the same order.
  const size_t count = core_register_names(e_machine()).size();
  if (count == 0) {
    return {};
  }
  return elf_class() == ELF32::elf_class ? decode_registers<ELF32>(*this, count)
                                         : decode_registers<ELF64>(*this, count);
}

std::ostream& NoteCorePrstatus::print(std::ostream& os) const {
  Note::print(os);
  const CoreStatusBlock s = status();
  os << fmt::format("\n  PID: {:04d} PPID: {:04d} PGRP: {:04d}\n", s.pid, s.ppid, s.pgrp);
  os << fmt::format("  SID: {:04d} SIGNO: {:04d} SIGCODE: {:04d}\n", s.sid, s.signo, s.code);
  os << fmt::format("  SIGERR: {:04d} SIGPEND: {:04d} SIGHOLD: {:04d}\n", s.sigerrno, s.sigpend, s.sighold);
  // The current signal prints in decimal behind "0x".
  os << fmt::format("  CURRSIG: 0x{:04d} reserved: {}\n", s.cursig, s.reserved);
  const std::vector<uint64_t> registers = register_values();
  // The position in the list serves as the register number for the name lookup. Nothing prints
  // when the registers could not be read.
  for (size_t k = 0; k < registers.size(); ++k) {
    os << fmt::format("   {}: 0x{:08x}\n", core_register_name(e_machine(), static_cast<uint32_t>(k)), registers[k]);
  }
  return os;
}

}  // namespace morv
