// Note details of real core files against eu-readelf and the process itself: a gcore dump of a
// paused x86-64 process, and the cores qemu-user writes for crashing s390x (big-endian), AArch64,
// ARM and i386 programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/notes/core_names.hpp"
#include "elf/notes/note_core_auxv.hpp"
#include "elf/notes/note_core_file.hpp"
#include "elf/notes/note_core_prpsinfo.hpp"
#include "elf/notes/note_core_prstatus.hpp"
#include "elf/notes/note_core_siginfo.hpp"
#include "elf/parser/parser.hpp"
#include "support/captured_log.hpp"
#include "support/fixtures.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Pauses in its own syscall instruction, so that the stopped thread's instruction pointer
// lies in this program's text.
constexpr const char* PAUSING_PROGRAM = R"(#include <stdio.h>
#include <sys/syscall.h>
int main(void) {
  puts("ready");
  fflush(stdout);
  for (;;) {
    long r;
    __asm__ volatile("syscall" : "=a"(r) : "0"((long)SYS_pause) : "rcx", "r11", "memory");
  }
}
)";

// The pointee is volatile, so the compiler must keep the read through the null pointer even at
// -O1. That read raises signal 11, which qemu_core() expects as exit code 139 and the test expects
// as the signo in PRSTATUS.
constexpr const char* CRASHING_PROGRAM = R"(#include <stdio.h>
int main(void) {
  volatile int *p = (int *)0;
  puts("crashing");
  return *p;
}
)";

// Returns the first note whose dynamic type is T, in the order the binary lists them, which pairs
// with the first note of a type that eu_note_lines() picks. The binary keeps ownership, so the
// pointer is good only while the binary lives. It is null when there is no such note, so callers
// check it before use.
template <class T>
const T* find_note(const Binary& binary) {
  for (const auto& note : binary.notes()) {
    if (const auto* typed = dynamic_cast<const T*>(note.get())) {
      return typed;
    }
  }
  return nullptr;
}

// The indented lines eu-readelf prints under the first note of a type ("PRSTATUS", "AUXV").
std::vector<std::string> eu_note_lines(const std::string& notes, const std::string& type) {
  // A note's header line has exactly two leading spaces, then the owner, the size and the type,
  // which is the captured group: "  CORE  336  PRSTATUS" gives "PRSTATUS". Detail lines are
  // indented by four spaces and so cannot match, because \S must follow the first two.
  static const std::regex header("^  \\S+\\s+\\d+\\s+(\\S+).*$");
  std::vector<std::string> lines;
  std::istringstream in(notes);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      // Another header after the wanted one ends the scan, even if it has the same type. Without
      // this, a second PRSTATUS in the dump would mix its lines with those of the first.
      if (inside) {
        break;
      }
      inside = m[1] == type;
    } else if (inside && line.rfind("    ", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Gives the first capture group of the first line under the note where the pattern is found, so
// each pattern passed in needs a group. When nothing matches, the test is marked as failed and the
// result is empty; eu_number() and hex() then throw, since stoll and stoull reject an empty
// string.
std::string eu_field(const std::string& notes, const std::string& type, const std::string& pattern) {
  const std::regex re(pattern);
  for (const std::string& line : eu_note_lines(notes, type)) {
    std::smatch m;
    if (std::regex_search(line, m, re)) {
      return m[1];
    }
  }
  ADD_FAILURE() << "no '" << pattern << "' under " << type;
  return "";
}

int64_t eu_number(const std::string& notes, const std::string& type, const std::string& field) {
  // The start of line, space or comma required before the name keeps "pid" from matching inside
  // "ppid: 320". The sign is optional because codes such as si_code can be negative.
  return std::stoll(eu_field(notes, type, "(?:^|[ ,])" + field + ": (-?\\d+)"));
}

// eu-readelf's auxiliary vector: names as it spells them, numbers for types it cannot name.
std::map<AuxType, uint64_t> eu_auxv(const std::string& notes) {
  // This name is spelled differently in the library's table, so it is entered by hand. It goes in
  // first because emplace() leaves an existing key alone, so a table row of the same name could
  // not replace it.
  std::map<std::string, AuxType> by_name{{"PLATFORM", AuxType::TGT_PLATFORM}};
  for (const auto& row : aux_type_name_table()) {
    by_name.emplace(row.name, row.value);
  }
  static const std::regex entry("^    (\\w+): (0x[0-9a-f]+|\\d+).*$");
  std::map<AuxType, uint64_t> out;
  for (const std::string& line : eu_note_lines(notes, "AUXV")) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) {
      // The terminator is the one line allowed to have no value. Any other line that does not fit
      // the entry pattern fails here instead of being dropped silently.
      EXPECT_EQ(line, "    NULL");
      continue;
    }
    const std::string name = m[1];
    // A type printed as a number, such as "40", is converted directly. A name goes through at(),
    // which throws for a spelling the table lacks, so an unknown name cannot slip into the map as
    // type 0.
    const AuxType type = std::isdigit(static_cast<unsigned char>(name[0])) != 0 ? static_cast<AuxType>(std::stoi(name))
                                                                                : by_name.at(name);
    // Base 0 lets stoull tell hex from decimal by the prefix, so "0x1000" and "4096" give the same
    // value. If a type is repeated the last value stays, as in the decoder's own map.
    out[type] = std::stoull(m[2], nullptr, 0);
  }
  return out;
}

// Compares the decoded process info and status block with the text of one eu-readelf run. It
// returns void because ASSERT_TRUE needs that, and a failed ASSERT leaves this function but not
// the test that called it.
void expect_process_matches(const NoteCorePrpsinfo& prpsinfo, const NoteCorePrstatus& prstatus, const std::string& eu) {
  Result<CoreProcessInfo> info = prpsinfo.info();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->pid, eu_number(eu, "PRPSINFO", "pid"));
  EXPECT_EQ(info->ppid, eu_number(eu, "PRPSINFO", "ppid"));
  EXPECT_EQ(info->pgrp, eu_number(eu, "PRPSINFO", "pgrp"));
  EXPECT_EQ(info->sid, eu_number(eu, "PRPSINFO", "sid"));
  EXPECT_EQ(info->uid, eu_number(eu, "PRPSINFO", "uid"));
  EXPECT_EQ(info->gid, eu_number(eu, "PRPSINFO", "gid"));
  // The decoded name keeps the NUL padding of its fixed-width field, so it is cut at the first NUL
  // before comparing. If there is no NUL, find() returns npos and substr() takes the whole field.
  // The fname pattern stops at a comma because other fields can follow on the line, while psargs
  // runs to the end of its line.
  EXPECT_EQ(info->filename.substr(0, info->filename.find('\0')), eu_field(eu, "PRPSINFO", "fname: ([^,]*)(?:,|$)"));
  EXPECT_EQ(info->args.substr(0, info->args.find('\0')), eu_field(eu, "PRPSINFO", "psargs: (.*)$"));

  const CoreStatusBlock status = prstatus.status();
  EXPECT_EQ(status.signo, eu_number(eu, "PRSTATUS", "info.si_signo"));
  EXPECT_EQ(status.code, eu_number(eu, "PRSTATUS", "info.si_code"));
  EXPECT_EQ(status.sigerrno, eu_number(eu, "PRSTATUS", "info.si_errno"));
  EXPECT_EQ(status.cursig, eu_number(eu, "PRSTATUS", "cursig"));
  EXPECT_EQ(status.pid, eu_number(eu, "PRSTATUS", "pid"));
  EXPECT_EQ(status.ppid, eu_number(eu, "PRSTATUS", "ppid"));
  EXPECT_EQ(status.pgrp, eu_number(eu, "PRSTATUS", "pgrp"));
  EXPECT_EQ(status.sid, eu_number(eu, "PRSTATUS", "sid"));
}

// The range is half-open: end is the first address past the mapping. The offset is in bytes,
// unlike the file_ofs of a CoreFileEntry, which counts pages.
struct Mapping {
  uint64_t start, end, offset;
  std::string perms, path;
};

// The file-backed lines of /proc/PID/maps.
std::vector<Mapping> file_mappings(const std::string& maps) {
  // The groups are start, end, permissions, offset, inode and path; the device is skipped. A path
  // has to begin with a slash, which drops anonymous memory and entries such as [heap] or [vdso],
  // and the check for inode 0 below drops what has no file behind it.
  static const std::regex line_re("^([0-9a-f]+)-([0-9a-f]+) (\\S+) ([0-9a-f]+) \\S+ (\\d+)\\s+(/.*)$");
  std::vector<Mapping> out;
  std::istringstream in(maps);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, line_re) && m[5] != "0") {
      // The initialisers follow the member order of Mapping, so the offset, group 4, comes before
      // the permissions, group 3. Addresses and offsets in maps are hex without a prefix, hence
      // the explicit base 16.
      out.push_back(
          {std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16), std::stoull(m[4], nullptr, 16), m[3], m[6]});
    }
  }
  return out;
}

uint64_t hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

TEST(CoreDumps, AGcoreDumpAgreesWithEuReadelfAndTheProcess) {
  ScratchDir dir("gcore_notes");
  const std::string source = dir.write("pause.c", PAUSING_PROGRAM);
  const std::string program = dir.file("pause");
  CommandResult built = run_command({"gcc", "-O1", "-o", program, source});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const std::string q = shell_quote(dir.path());
  // The shell waits up to 400 × 0.05 = 20 seconds for "ready", which the program flushes just
  // before it starts to pause. The maps are copied while the process is alive, and gcore's status
  // is saved before kill and wait overwrite $?. The pid is the only text sent to stdout, so it can
  // be parsed from there.
  CommandResult dumped =
      run_command("cd " + q +
                  " && { ./pause > ready & pid=$!; for i in $(seq 400); do [ -s ready ] && break; sleep 0.05; done; "
                  "cat /proc/$pid/maps > maps; gcore -o core $pid > gcore.log 2>&1; status=$?; kill $pid; wait $pid; "
                  "echo $pid; exit $status; }");
  ASSERT_EQ(dumped.exit_code, 0) << read_file(dir.file("gcore.log")) << dumped.err;
  const uint32_t pid = static_cast<uint32_t>(std::stoul(dumped.out));
  // gcore appends a dot and the pid to the prefix given with -o, so "core" becomes core.PID.
  const std::string core = dir.file("core." + std::to_string(pid));
  const std::string maps = read_file(dir.file("maps"));
  CommandResult eu_run = run_command({"eu-readelf", "-n", core});
  ASSERT_EQ(eu_run.exit_code, 0) << eu_run.err;
  const std::string& eu = eu_run.out;

  std::unique_ptr<Binary> binary;
  // The empty log is part of the check: a gcore dump must parse without a message, whereas the
  // qemu cores below log one about section headers.
  EXPECT_EQ(captured_log([&] { binary = Parser::parse(core); }), "");
  ASSERT_NE(binary, nullptr);
  const auto* prpsinfo = find_note<NoteCorePrpsinfo>(*binary);
  const auto* prstatus = find_note<NoteCorePrstatus>(*binary);
  const auto* auxv = find_note<NoteCoreAuxv>(*binary);
  const auto* files = find_note<NoteCoreFile>(*binary);
  const auto* siginfo = find_note<NoteCoreSiginfo>(*binary);
  ASSERT_TRUE(prpsinfo && prstatus && auxv && files && siginfo);

  expect_process_matches(*prpsinfo, *prstatus, eu);
  EXPECT_EQ(prpsinfo->info()->pid, pid);
  // The explicit length 6 keeps the NUL in the expected string, so this also proves that the name
  // ends right after "pause".
  EXPECT_EQ(prpsinfo->info()->filename.substr(0, 6), std::string("pause\0", 6));
  EXPECT_EQ(siginfo->signo(), eu_number(eu, "SIGINFO", "si_signo"));
  EXPECT_EQ(siginfo->sigerrno(), eu_number(eu, "SIGINFO", "si_errno"));
  EXPECT_EQ(siginfo->code(), eu_number(eu, "SIGINFO", "si_code"));

  // RIP, register 16, lies in the program's executable mapping; RSP agrees with eu-readelf.
  const std::vector<uint64_t> registers = prstatus->register_values();
  // The size is asserted, not just expected, because indexes 16 and 19 are read next.
  ASSERT_EQ(registers.size(), 21u);
  EXPECT_EQ(registers[16], hex(eu_field(eu, "PRSTATUS", "rip: +0x([0-9a-f]+)")));
  EXPECT_EQ(registers[19], hex(eu_field(eu, "PRSTATUS", "rsp: +0x([0-9a-f]+)")));
  const std::vector<Mapping> mapped = file_mappings(maps);
  bool in_text = false;
  for (const Mapping& m : mapped) {
    // The program has several mappings, so the results are OR-ed: one executable mapping of its
    // own file must contain RIP. The upper bound is exclusive.
    in_text |= m.path == program && m.perms.find('x') != std::string::npos && m.start <= registers[16] &&
               registers[16] < m.end;
  }
  EXPECT_TRUE(in_text) << std::hex << registers[16] << "\n" << maps;

  const std::map<AuxType, uint64_t> values = auxv->values();
  // Comparing whole maps also catches a type that one side has and the other lacks, not just
  // differing values.
  EXPECT_EQ(values, eu_auxv(eu));
  EXPECT_EQ(values.at(AuxType::PAGESZ), 4096u);

  // Every file mapping the process had, in order, with its offset in pages.
  ASSERT_EQ(files->files().size(), mapped.size()) << maps;
  ASSERT_GT(files->page_size(), 0u);
  for (size_t i = 0; i < mapped.size(); ++i) {
    const CoreFileEntry& entry = files->files()[i];
    EXPECT_EQ(entry.start, mapped[i].start) << i;
    EXPECT_EQ(entry.end, mapped[i].end) << i;
    // The note counts offsets in pages and maps counts bytes: file_ofs 2 with a page size of 4096
    // corresponds to offset 0x2000.
    EXPECT_EQ(entry.file_ofs * files->page_size(), mapped[i].offset) << i;
    EXPECT_EQ(entry.path, mapped[i].path) << i;
  }
}

// The core qemu-user writes into the working directory for a static program that crashes.
std::string qemu_core(const ScratchDir& dir, const std::string& compiler, const std::string& qemu) {
  // The program is built outside the work directory from crash.c, which the caller must have
  // written to dir beforehand.
  const std::string program = dir.file(qemu + "_crash");
  CommandResult built = run_command({compiler, "-static", "-O1", "-o", program, dir.file("crash.c")});
  EXPECT_EQ(built.exit_code, 0) << compiler << ": " << built.err;
  // Each emulator gets its own directory, so the search below cannot pick up the core of an
  // earlier case.
  const std::string work = dir.file(qemu);
  fs::create_directories(work);
  // The core size limit is lifted because a limit of 0 would suppress the file. With exec, qemu
  // takes the place of the shell that set the limit and the directory.
  CommandResult crashed = run_command("cd " + shell_quote(work) + " && ulimit -c unlimited && exec qemu-" + qemu + " " +
                                      shell_quote(program));
  // 128 + 11 = 139 is the shell's convention for a process ended by signal 11. The checks here are
  // EXPECT, since ASSERT cannot be used in a function that returns a string.
  EXPECT_EQ(crashed.exit_code, 128 + 11) << qemu << ": " << crashed.err;
  for (const auto& entry : fs::directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    // The length test comes before the subtraction, so size() - 5 cannot wrap around.
    if (name.rfind("qemu_", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".core") {
      return entry.path().string();
    }
  }
  ADD_FAILURE() << "qemu-" << qemu << " wrote no core file";
  return "";
}

TEST(CoreDumps, QemuCoresOfEitherByteOrderAndClassDecodeAsEuReadelfReadsThem) {
  struct Case {
    std::string compiler;
    std::string qemu;
    bool big_endian;
    uint32_t elf_class;
    size_t registers;
    size_t pc_index;         // the program counter among the registers
    std::string eu_pc_name;  // and its name in eu-readelf
  };
  // Class 2 is 64-bit and class 1 is 32-bit. The register count and the program counter's index
  // must agree with the library's table for that machine, e.g. EIP at 12 of 17 for i386.
  const Case cases[] = {
      {"s390x-linux-gnu-gcc", "s390x", true, 2, 0, 0, ""},  // no register table for s390x
      {"aarch64-linux-gnu-gcc", "aarch64", false, 2, 34, 32, "pc"},
      {"arm-linux-gnueabihf-gcc", "arm", false, 1, 17, 15, "pc"},
      {"i686-linux-gnu-gcc", "i386", false, 1, 17, 12, "eip"},
  };
  ScratchDir dir("qemu_core_notes");
  dir.write("crash.c", CRASHING_PROGRAM);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qemu);
    const std::string core = qemu_core(dir, c.compiler, c.qemu);
    // An ASSERT in this loop ends the whole test, so the remaining emulators are then not tried;
    // the scoped trace names the one that failed.
    ASSERT_FALSE(core.empty());
    CommandResult eu_run = run_command({"eu-readelf", "-n", core});
    ASSERT_EQ(eu_run.exit_code, 0) << eu_run.err;
    const std::string& eu = eu_run.out;

    std::unique_ptr<Binary> binary;
    EXPECT_EQ(captured_log([&] { binary = Parser::parse(core); }),
              "The current binary doesn't have a section header\n");
    ASSERT_NE(binary, nullptr);
    const auto* prpsinfo = find_note<NoteCorePrpsinfo>(*binary);
    const auto* prstatus = find_note<NoteCorePrstatus>(*binary);
    const auto* auxv = find_note<NoteCoreAuxv>(*binary);
    ASSERT_TRUE(prpsinfo && prstatus && auxv);
    EXPECT_EQ(prstatus->is_big_endian(), c.big_endian);
    EXPECT_EQ(prstatus->elf_class(), c.elf_class);

    expect_process_matches(*prpsinfo, *prstatus, eu);
    EXPECT_EQ(prstatus->status().signo, 11);
    const std::vector<uint64_t> registers = prstatus->register_values();
    ASSERT_EQ(registers.size(), c.registers);
    // With no register table the expected size is 0, and the index 0 in that row must not be used
    // to read the empty vector.
    if (c.registers > 0) {
      // Requiring a line start or white space before the name keeps "pc" from matching the tail of
      // a longer register name.
      EXPECT_EQ(registers[c.pc_index], hex(eu_field(eu, "PRSTATUS", "(?:^|\\s)" + c.eu_pc_name + ": +0x([0-9a-f]+)")));
    }
    const std::map<AuxType, uint64_t> values = auxv->values();
    EXPECT_EQ(values, eu_auxv(eu));
    EXPECT_EQ(values.at(AuxType::PAGESZ), 4096u);

    // The tool reads it with the one warning about the missing section headers and nothing else.
    CommandResult tool = run_command({tool_path(), "--print-os-abi", "--print-execstack", "--print-needed", core});
    EXPECT_EQ(tool.exit_code, 0);
    EXPECT_EQ(tool.err, "The current binary doesn't have a section header\n");
    // Three values are requested but two lines are expected: --print-needed adds nothing to the
    // output for these cores.
    EXPECT_EQ(tool.out, "System V\nexecstack: ?\n");
  }
}

}  // namespace
}  // namespace morv::test
