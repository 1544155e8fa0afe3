#include "elf/notes/note_core_siginfo.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"

namespace morv {
namespace {

// The description is the process's siginfo_t, which starts with si_signo, si_errno, si_code on
// every Linux machine but MIPS (which swaps the last two; the note does not know its machine).
constexpr uint64_t SIGNO_OFFSET = 0;
constexpr uint64_t ERRNO_OFFSET = 4;
constexpr uint64_t CODE_OFFSET = 8;

int32_t read_i32_or(const Note& note, uint64_t offset, int32_t fallback) {
  Result<uint32_t> value = note.read_u32(offset);
  return value ? static_cast<int32_t>(*value) : fallback;
}

}  // namespace

NoteCoreSiginfo::~NoteCoreSiginfo() = default;

void NoteCoreSiginfo::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCoreSiginfo::clone() const { return std::make_unique<NoteCoreSiginfo>(*this); }

int32_t NoteCoreSiginfo::signo() const { return read_i32_or(*this, SIGNO_OFFSET, -1); }

int32_t NoteCoreSiginfo::code() const { return read_i32_or(*this, CODE_OFFSET, -1); }

int32_t NoteCoreSiginfo::sigerrno() const { return read_i32_or(*this, ERRNO_OFFSET, -1); }

std::ostream& NoteCoreSiginfo::print(std::ostream& os) const {
  Note::print(os);
  os << fmt::format("\n  signo: {} code: {} errno: {}\n", signo(), code(), sigerrno());
  return os;
}

}  // namespace morv
