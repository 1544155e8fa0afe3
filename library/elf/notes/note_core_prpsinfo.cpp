/*
 * Decodes the process record at the start of the description into a CoreProcessInfo that does not
 * depend on the file's class. info() chooses the 32-bit or 64-bit record and keeps the two text
 * fields at full length. print() calls info() and cuts the texts at their first NUL for display.
 */
#include "elf/notes/note_core_prpsinfo.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"
#include "elf/notes/core_records.hpp"
#include "elf/notes/note_bytes.hpp"

namespace morv {
namespace {

template <size_t N>
std::string whole_field(const char (&field)[N]) {
  // The explicit length keeps the NUL bytes. Building from the pointer alone would stop at the
  // first NUL, and would run past a field that has none.
  return std::string(field, N);
}

// A text of 's', 'h', NUL, NUL gives "sh". Without a NUL, find() returns npos and substr() keeps
// the whole text.
std::string up_to_nul(const std::string& text) { return text.substr(0, text.find('\0')); }

template <class ELFT>
Result<CoreProcessInfo> decode_prpsinfo(const Note& note) {
  DescriptionStream stream(note);
  // The record is read whole or not at all, so a short description never gives a partly filled
  // result.
  Result<typename CoreRecords<ELFT>::Prpsinfo> record = stream->peek_value<typename CoreRecords<ELFT>::Prpsinfo>(0);
  if (!record) {
    return ErrorCode::READ_FAILED;
  }
  CoreProcessInfo info;
  info.state = record->pr_state;
  info.state_name = static_cast<char>(record->pr_sname);
  info.zombie = record->pr_zomb != 0;
  info.nice = record->pr_nice;
  info.flag = record->pr_flag;
  info.uid = record->pr_uid;
  info.gid = record->pr_gid;
  info.pid = record->pr_pid;
  info.ppid = record->pr_ppid;
  info.pgrp = record->pr_pgrp;
  info.sid = record->pr_sid;
  info.filename = whole_field(record->pr_fname);
  info.args = whole_field(record->pr_psargs);
  return info;
}

}  // namespace

NoteCorePrpsinfo::~NoteCorePrpsinfo() = default;

void NoteCorePrpsinfo::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCorePrpsinfo::clone() const { return std::make_unique<NoteCorePrpsinfo>(*this); }

Result<CoreProcessInfo> NoteCorePrpsinfo::info() const {
  return elf_class() == ELF32::elf_class ? decode_prpsinfo<ELF32>(*this) : decode_prpsinfo<ELF64>(*this);
}

std::ostream& NoteCorePrpsinfo::print(std::ostream& os) const {
  Note::print(os);
  Result<CoreProcessInfo> decoded = info();
  // Without a record, the output ends after what Note::print() wrote.
  if (!decoded) {
    return os;
  }
  const CoreProcessInfo& i = *decoded;
  os << fmt::format("\n  Path: {} (args: {})\n", up_to_nul(i.filename), up_to_nul(i.args));
  os << fmt::format("  UID: {:04d} GID: {:04d} PID: {:04d}\n", i.uid, i.gid, i.pid);
  os << fmt::format("  PPID: {:04d} PGRP: {:04d} SID: {:04d}\n", i.ppid, i.pgrp, i.sid);
  os << fmt::format("  Flag: 0x{:04x} Nice: {} Zombie: {}\n", i.flag, i.nice, i.zombie);
  os << fmt::format("  State: 0x{:x} State Name: {}\n", i.state, i.state_name);
  return os;
}

}  // namespace morv
