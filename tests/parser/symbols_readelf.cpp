/*
 * Turns the text printed by readelf and llvm-readelf into plain records and compares these with a
 * parsed Binary. The readers go line by line and remember which heading came last, because the
 * same kind of row means different things under different headings. Lines they cannot interpret
 * are kept in `unread` instead of being dropped, except inside symbol tables that are not
 * compared. The compare functions return one text per difference, so an empty list means
 * agreement. Unread lines count as differences in compare_symbols and compare_hash_tables, while
 * compare_versions does not look at them.
 */
#include "parser/symbols_readelf.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "elf/binary.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "elf/sysv_hash.hpp"

namespace morv::test {
namespace {

// A cursor over one line of output.
class Cursor {
 public:
  // Holds a reference, so the line must outlive the cursor. A temporary string will do only when
  // the cursor is used up within the same full expression, as in table_block.
  explicit Cursor(const std::string& line) : line_(line) {}

  void skip_spaces() {
    while (pos_ < line_.size() && line_[pos_] == ' ') {
      ++pos_;
    }
  }
  bool at_end() const { return pos_ >= line_.size(); }
  // The '\0' at the end lets callers compare the next character without testing for the end first.
  char peek() const { return at_end() ? '\0' : line_[pos_]; }
  bool starts_with(const std::string& text) const { return line_.compare(pos_, text.size(), text) == 0; }

  // Skips leading blanks and stops on the blank behind the word, which is not consumed. At the end
  // of the line the result is empty, and number() and the name maps turn that into "no value".
  std::string token() {
    skip_spaces();
    const size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ') {
      ++pos_;
    }
    return line_.substr(start, pos_ - start);
  }
  // Up to and including `end`.
  std::string until(char end) {
    // When `end` is missing the rest of the line is returned without it, so a caller that needs
    // the delimiter has to check the last character, as versym_row does.
    const size_t start = pos_;
    const size_t found = line_.find(end, pos_);
    pos_ = found == std::string::npos ? line_.size() : found + 1;
    return line_.substr(start, pos_ - start);
  }
  std::string rest() {
    const std::string text = pos_ < line_.size() ? line_.substr(pos_) : std::string();
    pos_ = line_.size();
    return text;
  }
  void advance(size_t n) { pos_ = std::min(line_.size(), pos_ + n); }

 private:
  const std::string& line_;
  // Never larger than line_.size(): each method that moves it stops there. starts_with relies on
  // this, since std::string::compare throws for a start beyond the end.
  size_t pos_ = 0;
};

// Succeeds only when the whole text is a number, so "12abc" gives nothing. Base 0 lets the prefix
// decide: "0x1f" is 31 and "31" is 31 too. std::stoull throws on text without digits or out of
// range, and both end as nullopt.
std::optional<uint64_t> number(const std::string& text, int base = 0) {
  if (text.empty()) {
    return std::nullopt;
  }
  size_t used = 0;
  try {
    const uint64_t value = std::stoull(text, &used, base);
    if (used == text.size()) {
      return value;
    }
  } catch (...) {
  }
  return std::nullopt;
}

// A type or binding column: a name, or "<... specific>: N" / "<unknown>: N".
std::optional<uint32_t> kind_column(Cursor& cursor, const std::map<std::string, uint32_t>& names) {
  cursor.skip_spaces();
  if (cursor.peek() == '<') {
    // Steps over the bracketed words and then the colon, so "<OS specific>: 12" leaves 12 for the
    // number below.
    cursor.until('>');
    cursor.until(':');
    std::optional<uint64_t> value = number(cursor.token(), 10);
    return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
  }
  // An unknown name gives no value, which makes symbol_row refuse the row and the line ends up in
  // `unread`.
  auto found = names.find(cursor.token());
  return found == names.end() ? std::nullopt : std::optional<uint32_t>(found->second);
}

// Several names may share a number: REGISTER, THUMB_FUNC and PARISC_MILLI are all 13, because that
// value depends on the processor. The comparison works on numbers, so the model needs no knowledge
// of the processor's name for it.
const std::map<std::string, uint32_t>& type_names() {
  static const std::map<std::string, uint32_t> names = {
      {"NOTYPE", 0}, {"OBJECT", 1}, {"FUNC", 2},  {"SECTION", 3},     {"FILE", 4},       {"COMMON", 5},
      {"TLS", 6},    {"RELC", 8},   {"SRELC", 9}, {"IFUNC", 10},      {"REGISTER", 13},  {"THUMB_FUNC", 13},
      {"PARISC_MILLI", 13}, {"HP_OPAQUE", 11}, {"HP_STUB", 12}};
  return names;
}

const std::map<std::string, uint32_t>& binding_names() {
  static const std::map<std::string, uint32_t> names = {{"LOCAL", 0}, {"GLOBAL", 1}, {"WEAK", 2}, {"UNIQUE", 10}};
  return names;
}

// Tries the fixed names, then the bracketed forms, then a plain decimal index. An empty result
// means the column could not be read, and compare_table reports it with the original text.
std::optional<uint32_t> section_index(const std::string& text) {
  static const std::map<std::string, uint32_t> names = {{"UND", 0},       {"ABS", 0xfff1},      {"COM", 0xfff2},
                                                       {"SCOM", 0xff03},  {"SUND", 0xff04},     {"LARGE_COM", 0xff02},
                                                       {"ANSI_COM", 0xff00}};
  auto found = names.find(text);
  if (found != names.end()) {
    return found->second;
  }
  for (const char* prefix : {"PRC[", "OS [", "RSV["}) {
    // The three prefixes are four characters long, so dropping 4 in front and 1 behind leaves the
    // hexadecimal number: "PRC[0xff05]" has 11 characters and gives the 6 of "0xff05". The prefix
    // test comes first, which keeps back() away from an empty string.
    if (text.rfind(prefix, 0) == 0 && text.back() == ']') {
      std::optional<uint64_t> value = number(text.substr(4, text.size() - 5), 16);
      return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
    }
  }
  std::optional<uint64_t> value = number(text, 10);
  return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
}

// Reads the columns strictly from left to right, since each call moves the shared cursor. The row
// "5: 0000000000001234 32 FUNC GLOBAL DEFAULT 1 alpha" gives value 0x1234, size 32, type 2,
// binding 1, visibility 0, section index 1 and the name "alpha".
std::optional<PrintedSymbol> symbol_row(const std::string& line) {
  static const std::map<std::string, uint32_t> visibilities = {
      {"DEFAULT", 0}, {"INTERNAL", 1}, {"HIDDEN", 2}, {"PROTECTED", 3}};
  Cursor cursor(line);
  cursor.until(':');
  PrintedSymbol symbol;
  std::optional<uint64_t> value = number(cursor.token(), 16);
  // Sizes may be printed in decimal or with a 0x prefix; base 0 takes both, whereas the value
  // column is hexadecimal without a prefix.
  std::optional<uint64_t> size = number(cursor.token(), 0);
  std::optional<uint32_t> type = kind_column(cursor, type_names());
  std::optional<uint32_t> binding = kind_column(cursor, binding_names());
  auto visibility = visibilities.find(cursor.token());
  if (!value || !size || !type || !binding || visibility == visibilities.end()) {
    return std::nullopt;
  }
  symbol.value = *value;
  symbol.size = *size;
  symbol.type = *type;
  symbol.binding = *binding;
  symbol.visibility = visibility->second;
  cursor.skip_spaces();
  // An optional bracketed text about the remaining st_other bits sits between visibility and
  // section index. It is kept without its brackets, and compare_table asks only whether it is
  // empty.
  if (cursor.peek() == '[') {
    const std::string bits = cursor.until(']');
    symbol.other_bits = bits.substr(1, bits.size() - 2);
    cursor.skip_spaces();
  }
  // "OS [" contains a blank, so token() would cut the column in two; these forms are read up to
  // the closing bracket instead.
  if (cursor.starts_with("PRC[") || cursor.starts_with("OS [") || cursor.starts_with("RSV[")) {
    symbol.ndx_text = cursor.until(']');
  } else {
    symbol.ndx_text = cursor.token();
  }
  symbol.shndx = section_index(symbol.ndx_text);
  // Skips exactly one separating blank, so blanks that belong to the name survive. For an unnamed
  // symbol the cursor may already be at the end, where advance() stays put.
  cursor.advance(1);
  symbol.name = cursor.rest();
  return symbol;
}

// "  000:   0 (*local*)       2 (GLIBC_2.34)    1 (*global*)      3 (GLIBC_2.2.5)"
void versym_row(const std::string& line, std::vector<PrintedVersionIndex>& out) {
  Cursor cursor(line);
  cursor.until(':');
  while (true) {
    cursor.skip_spaces();
    if (cursor.at_end()) {
      return;
    }
    std::string head = cursor.until('(');
    std::string name = cursor.until(')');
    // Without a closing parenthesis there is no complete entry left, and the row ends here. Past
    // this test the '(' was found as well, so `head` is not empty and its last character can be
    // removed.
    if (name.empty() || name.back() != ')') {
      return;
    }
    head.pop_back();
    while (!head.empty() && head.back() == ' ') {
      head.pop_back();
    }
    PrintedVersionIndex entry;
    // The hidden mark stands directly behind the index, and 'h' is not a hexadecimal digit, so it
    // cannot be part of the number. "4h(V1)" becomes index 4, hidden, name "V1".
    if (!head.empty() && head.back() == 'h') {
      entry.hidden = true;
      head.pop_back();
    }
    // Indices are hexadecimal. An unreadable one becomes 0xffff, which cannot match the model
    // because compare_versions masks its side to 15 bits.
    entry.index = static_cast<uint16_t>(number(head, 16).value_or(0xffff));
    entry.name = name.substr(0, name.size() - 1);
    out.push_back(entry);
  }
}

// The text between `key` and the next two-space gap (or the line end).
std::string field(const std::string& line, const std::string& key) {
  // Two blanks end a value, so single blanks inside it are kept: in "Flags: BASE | WEAK  Index: 2"
  // the key "Flags: " gives "BASE | WEAK". A missing key gives an empty text.
  const size_t at = line.find(key);
  if (at == std::string::npos) {
    return {};
  }
  const size_t start = at + key.size();
  const size_t end = line.find("  ", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A missing or unreadable field becomes 0xffff, so it normally shows up as a difference instead of
// passing for a zero.
uint16_t field_number(const std::string& line, const std::string& key) {
  return static_cast<uint16_t>(number(field(line, key), 10).value_or(0xffff));
}

// Says what the current rows belong to. Rows under OTHER_TABLE are dropped on purpose, while rows
// under NONE, before the first heading, are reported as unread.
enum class Block { NONE, DYNSYM, SYMTAB, OTHER_TABLE, VERSYM, VERNEED, VERDEF };

// Takes the heading "Symbol table '.dynsym' contains 5 entries:" apart into the name .dynsym and
// the count 5, and picks the table that the following rows fill. The form "for image" has no
// quoted name and counts as the dynamic table.
Block table_block(const std::string& line, PrintedSymbols& out) {
  const size_t quote = line.find('\'');
  const std::string name = quote == std::string::npos ? "" : line.substr(quote + 1, line.find('\'', quote + 1) - quote - 1);
  const size_t contains = line.find(" contains ");
  // " contains " is 10 characters long, so the substring starts at the count. A heading without a
  // readable count gives 0.
  const uint64_t entries = contains == std::string::npos ? 0 : number(Cursor(line.substr(contains + 10)).token(), 10).value_or(0);
  PrintedSymbolTable* table = nullptr;
  if (name == ".dynsym" || line.find("Symbol table for image") != std::string::npos) {
    table = &out.dynsym;
  } else if (name == ".symtab") {
    table = &out.symtab;
  }
  // The first table of a name wins. A second one is treated as foreign, otherwise its rows would
  // be appended to the first and spoil the pairing by index.
  if (table == nullptr || table->present) {
    return Block::OTHER_TABLE;
  }
  table->present = true;
  table->entries = entries;
  return table == &out.dynsym ? Block::DYNSYM : Block::SYMTAB;
}

void verneed_row(const std::string& line, PrintedSymbols& out) {
  // The colon in front belongs to the row's offset and tells a requirement from its auxiliaries,
  // whose own "Version: " field follows two blanks. "0x0000: Version: 1  File: libc.so.6  Cnt: 2"
  // opens a requirement, and the auxiliary rows behind it attach to the last one opened.
  if (line.find(": Version: ") != std::string::npos) {
    PrintedRequirement requirement;
    requirement.version = field_number(line, "Version: ");
    requirement.file = field(line, "File: ");
    requirement.count = field_number(line, "Cnt: ");
    out.verneed.push_back(requirement);
  } else if (line.find("Name: ") != std::string::npos && !out.verneed.empty()) {
    out.verneed.back().auxiliaries.push_back(
        {field(line, "Name: "), field(line, "Flags: "), field_number(line, "Version: ")});
  } else {
    out.unread.push_back(line);
  }
}

void verdef_row(const std::string& line, PrintedSymbols& out) {
  if (line.find(": Rev: ") != std::string::npos) {
    PrintedDefinition definition;
    definition.version = field_number(line, "Rev: ");
    definition.flags = field(line, "Flags: ");
    definition.index = field_number(line, "Index: ");
    definition.count = field_number(line, "Cnt: ");
    // The definition's own name goes first in `names` and the parents follow in printed order,
    // which is the order compare_versions expects from the model.
    if (line.find("Name: ") != std::string::npos) {
      definition.names.push_back(field(line, "Name: "));
    }
    out.verdef.push_back(definition);
  } else if (line.find(": Parent ") != std::string::npos && !out.verdef.empty()) {
    // ": Parent " has 9 characters, so the search finds the colon behind the parent's number, and
    // 2 more skip ": ". In "0x0038: Parent 1: V1" that leaves "V1".
    const size_t colon = line.find(':', line.find(": Parent ") + 9);
    out.verdef.back().names.push_back(line.substr(colon + 2));
  } else {
    out.unread.push_back(line);
  }
}

// A row of a table: an index or offset ("12:", "100000:", "0x001c:") after optional blanks.
bool is_row(const std::string& line) {
  // The text before the first colon must be non-empty and consist of hexadecimal digits or 'x'.
  // "Version: 1" fails at its 'V', so ordinary labels are not taken for rows.
  size_t i = line.find_first_not_of(' ');
  const size_t colon = line.find(':');
  if (i == std::string::npos || colon == std::string::npos || colon == i) {
    return false;
  }
  for (; i < colon; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(line[i])) && line[i] != 'x') {
      return false;
    }
  }
  return true;
}

// "  Buckets: [1, 0, 3]" gives 1, 0 and 3, and "[]" gives an empty list. Base 0 also reads entries
// with a 0x prefix. An unreadable entry keeps its place as the largest 64-bit value, so the
// entries behind it do not shift.
std::vector<uint64_t> number_list(const std::string& line) {
  std::vector<uint64_t> out;
  const size_t open = line.find('[');
  const size_t close = line.rfind(']');
  if (open == std::string::npos || close == std::string::npos) {
    return out;
  }
  std::stringstream items(line.substr(open + 1, close - open - 1));
  for (std::string item; std::getline(items, item, ',');) {
    item.erase(0, item.find_first_not_of(' '));
    out.push_back(number(item, 0).value_or(~uint64_t{0}));
  }
  return out;
}

// Converts element by element and drops the high bits, so the mark for an unreadable entry turns
// into the largest value of the narrower unsigned type.
template <class T>
std::vector<T> narrow(const std::vector<uint64_t>& values) {
  return std::vector<T>(values.begin(), values.end());
}

std::string quoted(const std::string& a, const std::string& b) { return "readelf '" + a + "', model '" + b + "'"; }

// Both sides must be printable with <<, as well as comparable. Vectors are not, which is why
// compare_hash_tables passes the result of their comparison and `true` instead.
template <class A, class B>
void check(std::vector<std::string>& out, const std::string& key, const A& printed, const B& model) {
  if (!(printed == model)) {
    std::ostringstream line;
    line << key << ": " << "readelf '" << printed << "', model '" << model << "'";
    out.push_back(line.str());
  }
}

// The key is `prefix` + `field`, put together only for a difference.
template <class A, class B>
void check(std::vector<std::string>& out, const std::string& prefix, const char* field, const A& printed,
           const B& model) {
  if (!(printed == model)) {
    check(out, prefix + field, printed, model);
  }
}

// Empty for a symbol without a version and also for a version without an auxiliary, such as the
// plain local and global indices.
std::string version_name(const Symbol& symbol) {
  const SymbolVersion* version = symbol.symbol_version();
  return version != nullptr && version->auxiliary() != nullptr ? version->auxiliary()->name() : "";
}

// readelf prints a dynamic symbol's version behind its name: "@@V", "@V" or "@V (index)".
bool same_name(std::string printed, const Symbol& symbol, bool dynamic) {
  if (printed == symbol.name()) {
    return true;
  }
  // A section symbol without a name of its own is printed with its section's name.
  if (symbol.type() == SymbolType::SECTION && symbol.name().empty() && symbol.section() != nullptr) {
    return printed == symbol.section()->name();
  }
  // The static table has to match by its bare name; a version suffix is accepted for dynamic
  // symbols alone.
  const std::string version = version_name(symbol);
  if (!dynamic || version.empty()) {
    return false;
  }
  // Cuts the trailing index: "alpha@V1 (2)" becomes "alpha@V1". Searching from the back leaves an
  // earlier " (" within the name alone.
  if (printed.size() > 2 && printed.back() == ')') {
    const size_t open = printed.rfind(" (");
    if (open != std::string::npos) {
      printed.erase(open);
    }
  }
  // Either separator is accepted, so a difference between "@" and "@@" is not seen here;
  // compare_versions checks the hidden bit on its own.
  return printed == symbol.name() + "@" + version || printed == symbol.name() + "@@" + version;
}

void compare_table(std::vector<std::string>& out, const char* key, const PrintedSymbolTable& printed,
                   const Binary::symbols_t& symbols, bool dynamic) {
  // A table that readelf did not print is not compared, whatever the model holds for it.
  if (!printed.present) {
    return;
  }
  check(out, std::string(key) + ".count", printed.entries, symbols.size());
  // Pairs the rows by position up to the shorter list. A row that could not be read is absent from
  // printed.symbols, so the rows behind it move up by one and may be reported as well.
  const size_t n = std::min<size_t>(printed.symbols.size(), symbols.size());
  for (size_t i = 0; i < n; ++i) {
    const PrintedSymbol& p = printed.symbols[i];
    const Symbol& s = *symbols[i];
    const std::string at = std::string(key) + "." + std::to_string(i) + ".";
    if (!same_name(p.name, s, dynamic)) {
      out.push_back(at + "name: " + quoted(p.name, s.name() + (version_name(s).empty() ? "" : " / " + version_name(s))));
    }
    check(out, at, "value", p.value, s.value());
    check(out, at, "size", p.size, s.size());
    check(out, at, "type", p.type, static_cast<uint32_t>(s.type()));
    check(out, at, "binding", p.binding, static_cast<uint32_t>(s.binding()));
    // The low two bits of st_other are the visibility. For the bits above them only their presence
    // is compared, because readelf prints them as text that depends on the processor.
    check(out, at, "visibility", p.visibility, static_cast<uint32_t>(s.other() & 3));
    check(out, at, "other bits", !p.other_bits.empty(), (s.other() & ~3) != 0);
    if (p.shndx) {
      check(out, at, "shndx", *p.shndx, static_cast<uint32_t>(s.shndx()));
    } else {
      out.push_back(at + "shndx: unread '" + p.ndx_text + "'");
    }
  }
}

std::string printed_version_name(const SymbolVersion& version) {
  if (version.auxiliary() != nullptr) {
    return version.auxiliary()->name();
  }
  const uint16_t index = version.value() & 0x7fff;
  return index == 0 ? "*local*" : index == 1 ? "*global*" : "???";
}

}  // namespace

// Rebuilds the flags text of readelf so that it can be compared as a string: 0 gives "none", 3
// gives "BASE | WEAK", and 9 gives "BASE | <unknown>", since bit 8 has no name here.
std::string version_flags_text(uint16_t flags) {
  if (flags == 0) {
    return "none";
  }
  std::string text;
  const std::pair<uint16_t, const char*> names[] = {{1, "BASE"}, {2, "WEAK"}, {4, "INFO"}};
  for (auto [bit, name] : names) {
    if ((flags & bit) != 0) {
      text += (text.empty() ? "" : " | ") + std::string(name);
    }
  }
  if ((flags & ~7) != 0) {
    text += (text.empty() ? "" : " | ") + std::string("<unknown>");
  }
  return text;
}

// A small state machine: a heading sets `block`, and the rows below go to the parser of that block
// until the next heading. Unfamiliar lines land in `unread`, so a change in the output format
// shows up as a difference.
PrintedSymbols read_readelf_symbols(const std::string& output) {
  PrintedSymbols out;
  Block block = Block::NONE;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Symbol table ", 0) == 0) {
      block = table_block(line, out);
    } else if (line.rfind("Version symbols section ", 0) == 0) {
      block = Block::VERSYM;
      out.has_versym = true;
    } else if (line.rfind("Version needs section ", 0) == 0) {
      block = Block::VERNEED;
      out.has_verneed = true;
    } else if (line.rfind("Version definition section ", 0) == 0) {
      block = Block::VERDEF;
      out.has_verdef = true;
    } else if (line.empty() || line.rfind(" Addr: ", 0) == 0 || line.find("   Num:") == 0 ||
               line == "No version information found in this file.") {
      continue;
    } else if (!is_row(line)) {
      // Text below a table that is not compared is ignored along with its rows.
      if (block != Block::OTHER_TABLE) {
        out.unread.push_back(line);
      }
    } else if (block == Block::DYNSYM || block == Block::SYMTAB) {
      std::optional<PrintedSymbol> symbol = symbol_row(line);
      if (symbol) {
        (block == Block::DYNSYM ? out.dynsym : out.symtab).symbols.push_back(*symbol);
      } else {
        out.unread.push_back(line);
      }
    } else if (block == Block::VERSYM) {
      versym_row(line, out.versym);
    } else if (block == Block::VERNEED) {
      verneed_row(line, out);
    } else if (block == Block::VERDEF) {
      verdef_row(line, out);
    } else if (block != Block::OTHER_TABLE) {
      out.unread.push_back(line);
    }
  }
  return out;
}

PrintedHashTables read_llvm_hash_tables(const std::string& output) {
  PrintedHashTables out;
  bool gnu = false;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // The key keeps its two leading blanks, so the comparisons below match just the fields at that
    // depth. A line without a colon is its own key.
    const std::string key = line.substr(0, line.find(':'));
    if (line == "HashTable {" || line == "GnuHashTable {") {
      // Both tables use the keys "Num Buckets" and "Buckets", so this flag decides which one a
      // line fills. It keeps its value until the next opening line.
      gnu = line[0] == 'G';
    } else if (line == "}" || line.empty()) {
      continue;
    } else if (!gnu && key == "  Num Buckets") {
      // Presence is taken from this field, not from the opening line, so an opened block without
      // fields leaves the table marked as absent.
      out.has_sysv = true;
    } else if (!gnu && key == "  Buckets") {
      out.sysv_buckets = narrow<uint32_t>(number_list(line));
    } else if (!gnu && key == "  Chains") {
      out.sysv_chains = narrow<uint32_t>(number_list(line));
    } else if (gnu && key == "  Num Buckets") {
      out.has_gnu = true;
    } else if (gnu && key == "  First Hashed Symbol Index") {
      out.gnu_symndx = static_cast<uint32_t>(number(field(line, ": "), 10).value_or(~0u));
    } else if (gnu && key == "  Shift Count") {
      out.gnu_shift = static_cast<uint32_t>(number(field(line, ": "), 10).value_or(~0u));
    } else if (gnu && key == "  Bloom Filter") {
      out.gnu_bloom = number_list(line);
    } else if (gnu && key == "  Buckets") {
      out.gnu_buckets = narrow<uint32_t>(number_list(line));
    } else if (gnu && key == "  Values") {
      out.gnu_values = narrow<uint32_t>(number_list(line));
    } else if (key != "  Num Chains" && key != "  Num Mask Words") {
      out.unread.push_back(line);
    }
  }
  return out;
}

std::vector<std::string> compare_symbols(const PrintedSymbols& printed, const Binary& binary) {
  std::vector<std::string> out;
  // The last argument allows a version suffix behind the name, which readelf adds to dynamic
  // symbols.
  compare_table(out, "dynsym", printed.dynsym, binary.dynamic_symbols(), true);
  compare_table(out, "symtab", printed.symtab, binary.symtab_symbols(), false);
  for (const std::string& line : printed.unread) {
    out.push_back("unread readelf line: " + line);
  }
  return out;
}

std::vector<std::string> compare_versions(const PrintedSymbols& printed, const Binary& binary) {
  std::vector<std::string> out;
  const auto& versions = binary.symbol_versions();
  // The version rows are compared only when readelf printed that section. The requirement and
  // definition counts further down are compared in either case, so there a missing section demands
  // an empty list in the model.
  if (printed.has_versym) {
    check(out, "versym.count", printed.versym.size(), versions.size());
    for (size_t i = 0; i < std::min(printed.versym.size(), versions.size()); ++i) {
      const std::string at = "versym." + std::to_string(i) + ".";
      // The stored value packs two things: 0x8002 is index 2 with the hidden bit set, and the two
      // are checked apart.
      check(out, at, "index", printed.versym[i].index, versions[i]->value() & 0x7fff);
      check(out, at, "hidden", printed.versym[i].hidden, (versions[i]->value() & 0x8000) != 0);
      check(out, at, "name", printed.versym[i].name, printed_version_name(*versions[i]));
    }
    const auto& symbols = binary.dynamic_symbols();
    // Symbol i must point at the very version object i, not at an equal one. With unequal counts
    // there is no such pairing, so the loop does not run.
    for (size_t i = 0; i < symbols.size() && versions.size() == symbols.size(); ++i) {
      check(out, "dynsym." + std::to_string(i) + ".version", symbols[i]->symbol_version() == versions[i].get(), true);
    }
  }
  const auto& requirements = binary.symbol_version_requirements();
  check(out, "verneed.count", printed.verneed.size(), requirements.size());
  for (size_t i = 0; i < std::min(printed.verneed.size(), requirements.size()); ++i) {
    const PrintedRequirement& p = printed.verneed[i];
    const SymbolVersionRequirement& r = *requirements[i];
    const std::string at = "verneed." + std::to_string(i) + ".";
    check(out, at, "version", p.version, r.version());
    check(out, at, "file", p.file, r.file_name());
    // The printed count is checked against the model here, while the loop below walks only as far
    // as both lists reach.
    check(out, at, "count", p.count, r.auxiliary_requirements().size());
    for (size_t j = 0; j < std::min(p.auxiliaries.size(), r.auxiliary_requirements().size()); ++j) {
      const SymbolVersionAuxRequirement& aux = *r.auxiliary_requirements()[j];
      const std::string aux_at = at + "aux." + std::to_string(j) + ".";
      check(out, aux_at, "name", p.auxiliaries[j].name, aux.name());
      check(out, aux_at, "flags", p.auxiliaries[j].flags, version_flags_text(aux.flags()));
      check(out, aux_at, "other", p.auxiliaries[j].other, aux.other());
    }
  }
  const auto& definitions = binary.symbol_version_definitions();
  check(out, "verdef.count", printed.verdef.size(), definitions.size());
  for (size_t i = 0; i < std::min(printed.verdef.size(), definitions.size()); ++i) {
    const PrintedDefinition& p = printed.verdef[i];
    const SymbolVersionDefinition& d = *definitions[i];
    const std::string at = "verdef." + std::to_string(i) + ".";
    check(out, at, "version", p.version, d.version());
    check(out, at, "flags", p.flags, version_flags_text(d.flags()));
    check(out, at, "index", p.index, d.ndx());
    check(out, at, "count", p.count, d.names().size());
    // Collects plain strings, because the model holds objects and the printed side holds text.
    std::vector<std::string> names;
    for (const auto& name : d.names()) {
      names.push_back(name->name());
    }
    check(out, at, "names.count", p.names.size(), names.size());
    for (size_t j = 0; j < std::min(p.names.size(), names.size()); ++j) {
      check(out, at + "names." + std::to_string(j), p.names[j], names[j]);
    }
  }
  return out;
}

std::vector<std::string> compare_hash_tables(const PrintedHashTables& printed, const Binary& binary) {
  std::vector<std::string> out;
  const SysvHash* sysv = binary.sysv_hash();
  // With this flag set, the printed side says nothing about whether the table exists, so its
  // presence is not compared.
  if (!printed.sysv_unreadable) {
    check(out, "sysv.present", printed.has_sysv, sysv != nullptr);
  }
  if (printed.has_sysv && sysv != nullptr) {
    // A mismatch reads "readelf '0', model '1'": these are the two truth values, not entries of
    // the table.
    check(out, "sysv.buckets", printed.sysv_buckets == sysv->buckets(), true);
    check(out, "sysv.chains", printed.sysv_chains == sysv->chains(), true);
  }
  const GnuHash* gnu = binary.gnu_hash();
  check(out, "gnu.present", printed.has_gnu, gnu != nullptr);
  if (printed.has_gnu && gnu != nullptr) {
    check(out, "gnu.symndx", printed.gnu_symndx, gnu->symbol_index());
    check(out, "gnu.shift2", printed.gnu_shift, gnu->shift2());
    // The filter words are compared at the full 64 bits they were read with, unlike the buckets
    // and hash values, which were narrowed to 32.
    check(out, "gnu.bloom", printed.gnu_bloom == gnu->bloom_filters(), true);
    check(out, "gnu.buckets", printed.gnu_buckets == gnu->buckets(), true);
    check(out, "gnu.values", printed.gnu_values == gnu->hash_values(), true);
  }
  for (const std::string& line : printed.unread) {
    out.push_back("unread llvm-readelf line: " + line);
  }
  return out;
}

}  // namespace morv::test
