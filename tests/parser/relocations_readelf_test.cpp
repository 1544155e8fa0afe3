// The parsed relocations against readelf, table by table: every fixture and a sample of the
// system's libraries (the host's and those of the cross toolchains). GNU readelf gives the REL
// and RELA tables; llvm-readelf decodes the RELR and Android packed ones.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/elf_helpers.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "support/fixtures.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// One relocation as both sides can state it: offset, raw type, symbol index, addend. A MIPS64
// type also carries r_ssym, r_type3 and r_type2 above its low 32 bits, apart from r_type.
using Entry = std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>;
using Tables = std::map<std::string, std::vector<Entry>>;

struct ReadelfTable {
  std::string section;
  std::vector<Entry> entries;
  std::vector<std::string> names;  // the symbol name of each entry, without its version
  bool decoded = true;             // false for GNU's list of RELR offsets
};

uint64_t hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// An entry line: offset, info, type name, then nothing, an addend, a symbol's value and name,
// or value, name, sign and addend.
bool parse_entry(const std::string& line, bool is64, bool mips64, ReadelfTable& table) {
  std::vector<std::string> t;
  for (size_t at = line.find_first_not_of(' '); at != std::string::npos && t.size() < 7;) {
    const size_t end = line.find(' ', at);
    t.push_back(line.substr(at, end - at));
    at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
  }
  if (t.size() < 3 || !std::all_of(t[0].begin(), t[0].end(), ::isxdigit)) {
    return false;
  }
  const uint64_t info = hex(t[1]);
  uint64_t addend = 0;
  std::string name;
  if (t.size() == 4) {
    addend = hex(t[3]);
  } else if (t.size() >= 5) {
    name = t[4].substr(0, t[4].find('@'));
    if (t.size() >= 7) {
      addend = t[5] == "-" ? 0 - hex(t[6]) : hex(t[6]);
    }
  }
  // readelf prints a MIPS64 r_info in big-endian order, whatever the file's.
  const uint64_t type = mips64 ? (info & 0xff) | (info & 0xffffff00) << 32 : is64 ? info & 0xffffffff : info & 0xff;
  const uint64_t symbol = is64 ? info >> 32 : info >> 8;
  table.entries.emplace_back(hex(t[0]), type, symbol, is64 ? addend : addend & 0xffffffff);
  table.names.push_back(name);
  return true;
}

std::vector<ReadelfTable> readelf_tables(const std::string& output, bool is64, bool mips64) {
  static const std::regex header("^Relocation section '([^']*)' at offset 0x[0-9a-f]+ contains [0-9]+ entr");
  std::vector<ReadelfTable> tables;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // The cheap test first: large files print hundreds of thousands of entry lines.
    if (line.rfind("Relocation section", 0) == 0 && std::regex_search(line, m, header)) {
      tables.push_back({m[1], {}, {}, true});
    } else if (!tables.empty() && line.find(" offsets") != std::string::npos) {
      tables.back().decoded = false;
    } else if (!tables.empty() && tables.back().decoded) {
      parse_entry(line, is64, mips64, tables.back());
    }
  }
  return tables;
}

bool is_mips64(const Binary& binary) {
  return binary.elf_class() == ElfClass::ELF64 && binary.header().machine_type() == MachineType::MIPS;
}

// The model's side of an Entry.
Entry model_entry(const Relocation& r, bool is64, bool mips64, bool typed) {
  const uint64_t addend = is64 ? static_cast<uint64_t>(r.addend()) : static_cast<uint64_t>(r.addend()) & 0xffffffff;
  uint64_t type = typed ? relocation_type_to_raw(r.type()) : 0;
  if (mips64) {
    type |= (uint64_t{r.r_ssym()} << 24 | uint64_t{r.r_type3()} << 16 | uint64_t{r.r_type2()} << 8) << 32;
  }
  return {r.address(), type, r.info(), addend};
}

std::string section_name(const Binary& binary, uint32_t index) {
  return index != 0 && index < binary.sections().size() ? binary.sections()[index]->name() : "";
}

// The table a relocation of the model came from.
std::string model_table(const Relocation& r) {
  switch (r.purpose()) {
    case RelocationPurpose::PLTGOT:
      return "plt";
    case RelocationPurpose::DYNAMIC:
      return r.encoding() == RelocationEncoding::RELR             ? "relr"
             : r.encoding() == RelocationEncoding::ANDROID_PACKED ? "android"
                                                                  : "dyn";
    default:
      return "section " + (r.section() ? r.section()->name() : "") + " / " +
             (r.symbol_table() ? r.symbol_table()->name() : "");
  }
}

// The table a readelf section stands for in the model; empty when the model leaves it unread
// by design (an allocated relocation section of a file whose dynamic tables gave relocations).
std::string readelf_table_kind(const Binary& binary, const std::string& name) {
  const Section* section = binary.get_section(name);
  if (section == nullptr) {
    return "unknown " + name;
  }
  // DT_JMPREL first: a DT_RELA range that is the PLT table alone is read as PLT relocations.
  const std::pair<DynamicTag, const char*> tags[] = {
      {DynamicTag::JMPREL, "plt"},        {DynamicTag::RELA, "dyn"},          {DynamicTag::REL, "dyn"},
      {DynamicTag::RELR, "relr"},         {DynamicTag::ANDROID_RELR, "relr"}, {DynamicTag::ANDROID_RELA, "android"},
      {DynamicTag::ANDROID_REL, "android"}};
  for (const auto& [tag, kind] : tags) {
    const DynamicEntry* entry = binary.get_dynamic_entry(tag);
    if (entry != nullptr && section->virtual_address() != 0 && entry->value() == section->virtual_address()) {
      return kind;
    }
  }
  const bool tables_read = std::any_of(binary.relocations().begin(), binary.relocations().end(), [](const auto& r) {
    return r->purpose() == RelocationPurpose::DYNAMIC || r->purpose() == RelocationPurpose::PLTGOT;
  });
  if (tables_read && section->has(SectionFlag::ALLOC)) {
    return "";
  }
  return "section " + section_name(binary, section->information()) + " / " + section_name(binary, section->link());
}

bool packed_type(SectionType type) {
  return type == SectionType::RELR || type == SectionType::ANDROID_REL || type == SectionType::ANDROID_RELA ||
         type == SectionType::ANDROID_RELR;
}

// Every difference between the tools and the model for one file; empty when they agree.
std::vector<std::string> differences(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  if (binary == nullptr) {
    return {"no Binary"};
  }
  const bool is64 = binary->elf_class() == ElfClass::ELF64;
  const bool typed = relocation_group_of_machine(static_cast<uint32_t>(binary->header().machine_type())) !=
                     RelocationGroup::NONE;
  const bool mips64 = is_mips64(*binary);
  CommandResult gnu = run_command({"readelf", "-W", "-r", path});
  if (gnu.exit_code != 0) {
    return {"readelf -r failed: " + gnu.err};
  }
  std::vector<ReadelfTable> tables = readelf_tables(gnu.out, is64, mips64);
  // LLVM's reader decodes the packed tables GNU's lists only as offsets.
  if (std::any_of(binary->sections().begin(), binary->sections().end(),
                  [](const auto& section) { return packed_type(section->type()); })) {
    CommandResult llvm = run_command({"llvm-readelf-14", "-r", path});
    if (llvm.exit_code != 0) {
      return {"llvm-readelf -r failed: " + llvm.err};
    }
    for (ReadelfTable& table : readelf_tables(llvm.out, is64, mips64)) {
      const Section* section = binary->get_section(table.section);
      if (section != nullptr && packed_type(section->type())) {
        tables.push_back(std::move(table));
      }
    }
  }
  // Sorted lists rather than trees: the largest files hold hundreds of thousands of entries.
  Tables expected;
  std::map<std::string, std::vector<std::pair<Entry, std::string>>> names;
  for (const ReadelfTable& table : tables) {
    const std::string kind = readelf_table_kind(*binary, table.section);
    if (!table.decoded || kind.empty()) {
      continue;
    }
    // The model keeps one of equal relocations of a section (static files fill theirs with
    // R_*_NONE records).
    const bool from_section = kind.rfind("section", 0) == 0;
    std::set<Entry> seen;
    for (size_t i = 0; i < table.entries.size(); ++i) {
      Entry e = table.entries[i];
      if (!typed) {
        std::get<1>(e) = 0;
      }
      if (from_section && !seen.insert(e).second) {
        continue;
      }
      expected[kind].push_back(e);
      names[kind].emplace_back(e, table.names[i]);
    }
  }
  for (auto& [kind, list] : expected) {
    std::sort(list.begin(), list.end());
    std::sort(names[kind].begin(), names[kind].end());
  }
  Tables actual;
  std::vector<std::string> out;
  for (const auto& r : binary->relocations()) {
    const Entry e = model_entry(*r, is64, mips64, typed);
    const std::string kind = model_table(*r);
    actual[kind].push_back(e);
    if (!r->has_symbol() || r->symbol()->name().empty() || names.count(kind) == 0) {
      continue;
    }
    const auto& listed = names[kind];
    const auto first = std::lower_bound(listed.begin(), listed.end(), std::pair<Entry, std::string>{e, ""});
    bool same_name = false;
    auto it = first;
    for (; it != listed.end() && it->first == e && !same_name; ++it) {
      same_name = it->second == r->symbol()->name();
    }
    if (it != first && !same_name) {
      out.push_back("symbol name " + r->symbol()->name() + " at 0x" + fmt::format("{:x}", r->address()));
    }
  }
  for (auto& [kind, list] : actual) {
    std::sort(list.begin(), list.end());
  }
  for (const auto& [kind, entries] : expected) {
    if (actual[kind] != entries) {
      out.push_back(fmt::format("table {}: readelf {} entries, model {}", kind, entries.size(), actual[kind].size()));
    }
  }
  for (const auto& [kind, entries] : actual) {
    if (!entries.empty() && expected.count(kind) == 0) {
      out.push_back(fmt::format("table {}: model {} entries, none in readelf", kind, entries.size()));
    }
  }
  return out;
}

std::string report(const std::string& path, const std::vector<std::string>& lines) {
  std::string text = path + ":\n";
  for (size_t i = 0; i < lines.size() && i < 10; ++i) {
    text += "  " + lines[i] + "\n";
  }
  return text;
}

TEST(RelocationsReadelf, EveryFixtureMatches) {
  const std::vector<FixtureInfo> fixtures = fixtures_at_least(ALL_FIXTURES);
  for (const FixtureInfo& fixture : fixtures) {
    const std::vector<std::string> lines = differences(fixture_path(fixture.name));
    EXPECT_TRUE(lines.empty()) << report(fixture.name, lines);
  }
}

TEST(RelocationsReadelf, ASampleOfSystemFilesMatches) {
  const std::vector<std::string> sample = sample_system_files({.count = 31, .per_sysroot = 3, .with_objects = true});
  for (const std::string& path : sample) {
    const std::vector<std::string> lines = differences(path);
    EXPECT_TRUE(lines.empty()) << report(path, lines);
  }
}

// The largest library holds the most relocations on most machines (libLLVM: hundreds of
// thousands, a table read by several threads). Checked in table order, which is cheaper
// than the multisets above at that size.
TEST(RelocationsReadelf, TheLargestSystemLibrarysTablesMatchInOrder) {
  const std::string path = largest_system_library();
  ASSERT_FALSE(path.empty());
  std::unique_ptr<Binary> binary = Parser::parse(path);
  ASSERT_NE(binary, nullptr);
  const bool is64 = binary->elf_class() == ElfClass::ELF64;
  const CommandResult readelf = run_command({"readelf", "-W", "-r", path});
  ASSERT_EQ(readelf.exit_code, 0) << readelf.err;
  size_t compared = 0;
  for (const ReadelfTable& table : readelf_tables(readelf.out, is64, is_mips64(*binary))) {
    const std::string kind = readelf_table_kind(*binary, table.section);
    if (kind != "dyn" && kind != "plt") {
      continue;
    }
    ++compared;
    std::vector<const Relocation*> model;
    for (const auto& r : binary->relocations()) {
      if (model_table(*r) == kind) {
        model.push_back(r.get());
      }
    }
    ASSERT_EQ(model.size(), table.entries.size()) << path << " " << table.section;
    for (size_t i = 0; i < model.size(); ++i) {
      const Relocation& r = *model[i];
      const Entry e = model_entry(r, is64, is_mips64(*binary), true);
      ASSERT_EQ(e, table.entries[i]) << path << " " << table.section << " #" << i;
      if (r.has_symbol() && !r.symbol()->name().empty()) {
        ASSERT_EQ(r.symbol()->name(), table.names[i]) << path << " " << table.section << " #" << i;
      }
    }
  }
  EXPECT_GE(compared, 1u) << "no DT_REL, DT_RELA or DT_JMPREL table compared in " << path;
}

}  // namespace
}  // namespace morv::test
