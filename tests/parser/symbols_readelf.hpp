#pragma once
// The symbol tables, symbol versions and hash tables as readelf and llvm-readelf print them,
// and their comparison with a parsed Binary. Each comparison gives one line per difference:
// "key: readelf 'x', model 'y'".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morv {
class Binary;
}

namespace morv::test {

struct PrintedSymbol {
  uint64_t value = 0;
  uint64_t size = 0;
  uint32_t type = 0;
  uint32_t binding = 0;
  uint32_t visibility = 0;
  // The text readelf prints in brackets for st_other bits beyond the visibility; empty when none.
  std::string other_bits;
  std::optional<uint32_t> shndx;  // none for an index readelf prints in a form not known here
  std::string ndx_text;
  // As printed: for dynamic symbols with the version ("name@@V", "name@V (3)").
  std::string name;
};

struct PrintedSymbolTable {
  bool present = false;
  uint64_t entries = 0;
  std::vector<PrintedSymbol> symbols;
};

struct PrintedVersionIndex {
  uint16_t index = 0;
  bool hidden = false;
  std::string name;
};

struct PrintedRequirement {
  uint16_t version = 0;
  std::string file;
  uint16_t count = 0;
  struct Aux {
    std::string name;
    std::string flags;
    uint16_t other = 0;
  };
  std::vector<Aux> auxiliaries;
};

struct PrintedDefinition {
  uint16_t version = 0;
  std::string flags;
  uint16_t index = 0;
  uint16_t count = 0;
  std::vector<std::string> names;
};

struct PrintedSymbols {
  PrintedSymbolTable dynsym;
  PrintedSymbolTable symtab;
  bool has_versym = false;
  std::vector<PrintedVersionIndex> versym;
  bool has_verneed = false;
  std::vector<PrintedRequirement> verneed;
  bool has_verdef = false;
  std::vector<PrintedDefinition> verdef;
  // Lines this reader could not make sense of.
  std::vector<std::string> unread;
};

// The output of `readelf -W --dyn-syms -s -V`.
PrintedSymbols read_readelf_symbols(const std::string& output);

struct PrintedHashTables {
  bool has_sysv = false;
  bool sysv_unreadable = false;  // the tool could not show the SysV table
  std::vector<uint32_t> sysv_buckets;
  std::vector<uint32_t> sysv_chains;
  bool has_gnu = false;
  uint32_t gnu_symndx = 0;
  uint32_t gnu_shift = 0;
  std::vector<uint64_t> gnu_bloom;
  std::vector<uint32_t> gnu_buckets;
  std::vector<uint32_t> gnu_values;
  std::vector<std::string> unread;
};

// The output of `llvm-readelf --hash-table --gnu-hash-table`.
PrintedHashTables read_llvm_hash_tables(const std::string& output);

// The text readelf prints for version flags ("none", "BASE", "BASE | WEAK", ...).
std::string version_flags_text(uint16_t flags);


std::vector<std::string> compare_symbols(const PrintedSymbols& printed, const Binary& binary);
std::vector<std::string> compare_versions(const PrintedSymbols& printed, const Binary& binary);
std::vector<std::string> compare_hash_tables(const PrintedHashTables& printed, const Binary& binary);

}  // namespace morv::test
