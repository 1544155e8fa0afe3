// The output of `readelf -W -h -S -l -d` in the normal form.
#include <fmt/format.h>

#include <array>
#include <sstream>
#include <string_view>

#include "dump/normal_form.hpp"
#include "dump/readelf_names.hpp"

namespace morv::test {
namespace {

// Runs of blanks count as one separator, so an empty column vanishes from the result and shifts
// the later ones down. section_line() has to put such columns back.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) {
    out.push_back(word);
  }
  return out;
}

// Strips blanks at both ends but no tabs; text made up of blanks gives an empty string.
std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A number as readelf prints it: "0x" hex, or decimal; nothing when it is neither.
std::optional<uint64_t> number(const std::string& text, int base = 0) {
  if (text.empty()) {
    return std::nullopt;
  }
  try {
    size_t used = 0;
    // With base 0 the prefix decides: "0x1c" and "28" both give 28, but a leading zero means
    // octal. Columns printed with zero padding and no "0x" therefore need an explicit base.
    const uint64_t value = std::stoull(text, &used, base);
    // The whole text has to be used up, so "12abc" is no number, although stoull itself would
    // return 12.
    return used == text.size() ? std::optional<uint64_t>(value) : std::nullopt;
  } catch (const std::exception&) {
    // stoull throws when there is no digit at the start and when the value does not fit in 64
    // bits.
    return std::nullopt;
  }
}

void add_number_or_text(NormalForm& form, const std::string& key, const std::string& text, int base = 0) {
  std::optional<uint64_t> value = number(text, base);
  // Hex text starts with "0x", so a value marked with "?" cannot equal a number from the model and
  // shows up as a mismatch.
  form.add(key, value ? hex(*value) : "?" + text);
}

std::string first_word(const std::string& text) {
  const std::vector<std::string> w = words(text);
  return w.empty() ? std::string() : w.front();
}

// Handles one "key: value" line of the ELF header; keys it does not know are dropped. The caller
// owns seen_version and passes the same variable for each line, because the two "Version" lines
// differ only in their order.
void header_line(NormalForm& form, const std::string& key, const std::string& value, bool& seen_version) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> numeric = {{
      {"Entry point address", "header.entry"}, {"Start of program headers", "header.phoff"},
      {"Start of section headers", "header.shoff"}, {"Size of this header", "header.ehsize"},
      {"Size of program headers", "header.phentsize"}, {"Number of program headers", "header.phnum"},
      {"Size of section headers", "header.shentsize"}, {"Number of section headers", "header.shnum"},
      {"Section header string table index", "header.shstrndx"}, {"Flags", "header.flags"}}};
  if (key == "Magic") {
    form.add("header.ident", trim(value));
  } else if (key == "Type") {
    static constexpr std::array<std::string_view, 5> types = {"NONE", "REL", "EXEC", "DYN", "CORE"};
    // The rest of the line is an explanation: "DYN (Shared object file)" gives "DYN", found at
    // index 3, so the field is 0x3. The order of the array is therefore the numbering of e_type
    // and must stay as it is.
    const std::string type = first_word(value);
    std::string normal = "?" + type;
    for (size_t i = 0; i < types.size(); ++i) {
      if (types[i] == type) {
        normal = hex(i);
      }
    }
    form.add("header.type", normal);
  } else if (key == "Machine") {
    // Machine names contain blanks, so the whole text is kept and not just its first word.
    form.add("header.machine", trim(value));
  } else if (key == "Version") {
    // The first "Version:" is EI_VERSION (part of the identity), the second e_version.
    if (seen_version) {
      add_number_or_text(form, "header.version", first_word(value));
    }
    seen_version = true;
  } else {
    for (const auto& [name, normal] : numeric) {
      if (key == name) {
        std::string text = first_word(value);
        // Flags may be followed by their meaning, as in "0x5000400, Version5 EABI", where the
        // first word still has the comma. Sizes such as "64 (bytes)" need just the first word,
        // which becomes 0x40.
        if (!text.empty() && text.back() == ',') {
          text.pop_back();
        }
        add_number_or_text(form, std::string(normal), text);
      }
    }
  }
}

// "  [ 1] .interp  PROGBITS  0000000000000318 000318 00001c 00   A  0   0  1"
void section_line(NormalForm& form, const std::string& line) {
  const size_t close = line.find(']');
  const std::string index = trim(line.substr(line.find('[') + 1, close - line.find('[') - 1));
  std::string rest = line.substr(close + 1);
  // An empty name leaves a run of blanks where the name column is.
  const bool has_name = rest.size() > 1 && rest[0] == ' ' && rest[1] != ' ';
  // With a name, one blank follows the bracket and the name starts right after it. Without one,
  // the words would begin at the type, so an empty first word is inserted to keep the indexes
  // below valid.
  std::vector<std::string> w = words(rest);
  if (!has_name) {
    w.insert(w.begin(), std::string());
  }
  // The columns are name, type, address, offset, size, entry size, flags, link, info and
  // alignment. A row without flag letters yields nine words; the insertion at index 6 moves link,
  // info and alignment to 7, 8 and 9.
  if (w.size() == 9) {
    w.insert(w.begin() + 6, std::string());  // no flags
  }
  const std::string key = "section." + index + ".";
  // A row that still does not have ten columns, for example because the name contains a blank, is
  // kept whole under "line" so that it appears as a mismatch.
  if (w.size() != 10) {
    form.add(key + "line", "?" + line);
    return;
  }
  form.add(key + "name", w[0]);
  std::optional<uint64_t> type = readelf_section_type(w[1]);
  form.add(key + "type", type ? hex(*type) : "?" + w[1]);
  // Flags stay letters here and are not turned into a number. Entry size (w[5]) and alignment
  // (w[9]) are left out of the form.
  form.add(key + "flags", w[6]);
  // These columns are hex without "0x". In base 0, "000318" would be read as octal, stop at the 8
  // and be rejected. Link and info below are decimal.
  add_number_or_text(form, key + "addr", w[2], 16);
  add_number_or_text(form, key + "offset", w[3], 16);
  add_number_or_text(form, key + "size", w[4], 16);
  add_number_or_text(form, key + "link", w[7], 10);
  add_number_or_text(form, key + "info", w[8], 10);
}

// "  LOAD  0x000000 0x0000000000000000 0x0000000000000000 0x000628 0x000628 R   0x1000"
void segment_line(NormalForm& form, const std::string& line, size_t index) {
  const std::vector<std::string> w = words(line);
  const std::string key = fmt::format("segment.{}.", index);
  // Seven words are the minimum: the type, five numbers and the alignment, with no flag letters at
  // all.
  if (w.size() < 7) {
    form.add(key + "line", "?" + line);
    return;
  }
  std::optional<uint64_t> type = readelf_segment_type(w[0]);
  form.add(key + "type", type ? hex(*type) : "?" + w[0]);
  std::string flags;
  // The flags column has a blank for a missing letter, so "R E 0x1000" is split into three words.
  // Joining what lies between index 6 and the last word, the alignment, gives "RE". The physical
  // address (w[3]) is not part of the form.
  for (size_t i = 6; i + 1 < w.size(); ++i) {
    flags += w[i];
  }
  form.add(key + "flags", flags);
  add_number_or_text(form, key + "offset", w[1]);
  add_number_or_text(form, key + "vaddr", w[2]);
  add_number_or_text(form, key + "filesz", w[4]);
  add_number_or_text(form, key + "memsz", w[5]);
}

// " 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]"
void dynamic_line(NormalForm& form, const std::string& line, size_t index) {
  const std::string key = fmt::format("dynamic.{}.", index);
  const size_t close = line.find(')');
  std::optional<uint64_t> tag = number(first_word(line));
  // A row needs a readable tag in front and a closing parenthesis after the tag's name, since the
  // value is taken from behind it.
  if (close == std::string::npos || !tag) {
    form.add(key + "line", "?" + line);
    return;
  }
  form.add(key + "tag", hex(*tag));
  const std::string value = trim(line.substr(close + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> texts = {{
      {"Shared library: [", "needed"}, {"Library soname: [", "soname"},
      {"Library rpath: [", "rpath"}, {"Library runpath: [", "runpath"},
      {"Audit library: [", "text"}, {"Dependency audit library: [", "text"},
      {"Configuration file: [", "text"}, {"Filter library: [", "text"},
      {"Auxiliary library: [", "text"}, {"Not needed object: [", "text"}}};
  for (const auto& [prefix, name] : texts) {
    // value.back() is reached only after the prefix has matched, so value is not empty there. For
    // "Shared library: [libc.so.6]" the prefix has 17 characters and the value 27; 27 - 17 - 1
    // leaves the 9 of "libc.so.6".
    if (value.rfind(prefix, 0) == 0 && value.back() == ']') {
      form.add(key + std::string(name), value.substr(prefix.size(), value.size() - prefix.size() - 1));
      return;
    }
  }
  std::string text = value;
  // Sizes are printed with a unit: "1234 (bytes)" becomes "1234" and then 0x4d2.
  if (text.size() > 8 && text.compare(text.size() - 8, 8, " (bytes)") == 0) {
    text.resize(text.size() - 8);
  }
  if (text.empty()) {
    // BIND_NOW, TEXTREL, SYMBOLIC: readelf prints no value for them.
    return;
  }
  if (std::optional<uint64_t> n = number(text)) {
    form.add(key + "value", hex(*n));
  } else if (std::optional<uint64_t> named = readelf_named_dynamic_value(*tag & 0xffffffff, text)) {
    form.add(key + "value", hex(*named));
  } else {
    form.add(key + "value", "?" + text);
  }
}

// The part of the output being read. Rows of different tables look alike, so a row is interpreted
// according to the last heading seen; NONE ignores rows until the next heading.
enum class Part { NONE, HEADER, SECTIONS, SEGMENTS, DYNAMIC };

}  // namespace

// Reads the output once from top to bottom. Headings are tested before rows and at column 0, so
// the indented "Start of section headers:" of the ELF header does not switch to the section table.
NormalForm readelf_form(const std::string& output) {
  NormalForm form;
  std::istringstream in(output);
  Part part = Part::NONE;
  bool seen_version = false;
  size_t sections = 0;
  size_t segments = 0;
  size_t dynamics = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ELF Header:", 0) == 0) {
      part = Part::HEADER;
    } else if (line.rfind("Section Headers:", 0) == 0) {
      part = Part::SECTIONS;
    } else if (line.rfind("Program Headers:", 0) == 0) {
      part = Part::SEGMENTS;
    } else if (line.rfind("Dynamic section at offset", 0) == 0) {
      part = Part::DYNAMIC;
      const std::vector<std::string> w = words(line);
      // In "Dynamic section at offset 0x2df0 contains 27 entries:" the count is the last word but
      // one, giving 0x1b.
      add_number_or_text(form, "dynamic.count", w.size() >= 2 ? w[w.size() - 2] : "", 10);
    } else if (line.rfind("There are no sections", 0) == 0) {
      // Without a table there is no closing line to trigger the count, so zero is recorded here.
      // The same goes for segments and dynamic entries.
      form.add("section.count", hex(0));
    } else if (line.rfind("There are no program headers", 0) == 0) {
      form.add("segment.count", hex(0));
    } else if (line.rfind("There is no dynamic section", 0) == 0) {
      form.add("dynamic.count", hex(0));
    } else if (part == Part::HEADER && line.find(':') != std::string::npos) {
      const size_t colon = line.find(':');
      header_line(form, trim(line.substr(0, colon)), line.substr(colon + 1), seen_version);
    } else if (part == Part::SECTIONS && line.rfind("  [", 0) == 0 && line.find("[Nr]") == std::string::npos) {
      section_line(form, line);
      ++sections;
    } else if (part == Part::SECTIONS && line.rfind("Key to Flags", 0) == 0) {
      // The flag legend marks the end of the section table, so the count is complete at this
      // point.
      form.add("section.count", hex(sections));
      part = Part::NONE;
    } else if (part == Part::SEGMENTS && line.find("[Requesting program interpreter: ") != std::string::npos) {
      // The path starts after the first ": " and ends at the last ']', so a bracket inside the
      // path does not cut it short.
      const size_t start = line.find(": ") + 2;
      form.add("interpreter", line.substr(start, line.rfind(']') - start));
    } else if (part == Part::SEGMENTS && line.rfind("  ", 0) == 0 && line.find("Type ") == std::string::npos &&
               line.size() > 2 && line[2] != ' ') {
      // Segment rows are indented by exactly two blanks, which keeps out more deeply indented
      // lines; the column heading is excluded by "Type ". The index passed on starts at 0, and
      // after the row the counter holds the number of segments so far.
      segment_line(form, line, segments++);
    } else if (part == Part::SEGMENTS && line.rfind(" Section to Segment mapping", 0) == 0) {
      form.add("segment.count", hex(segments));
      part = Part::NONE;
    } else if (part == Part::DYNAMIC && line.rfind(" 0x", 0) == 0) {
      dynamic_line(form, line, dynamics++);
    }
  }
  return form;
}

}  // namespace morv::test
