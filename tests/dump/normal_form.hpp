#pragma once
// The normalised form in which the parsed model and readelf's output are compared: an ordered
// list of (key, value) fields such as ("section.3.name", ".interp") or ("segment.1.vaddr",
// "0x318"). Numbers are lowercase hex with 0x, names are as the file spells them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morv {
class Binary;
}

namespace morv::test {

class NormalForm {
 public:
  void add(std::string key, std::string value);
  void add_number(std::string key, uint64_t value);

  // The value of a key, or null when the form has none.
  const std::string* find(const std::string& key) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

  // One "key value" line per field.
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

std::string hex(uint64_t value);

// Every field readelf gives (`expected`) that the model (`actual`) lacks or holds differently,
// one line each: "key: readelf 'x', model 'y'".
std::vector<std::string> compare_forms(const NormalForm& expected, const NormalForm& actual);

// The model's fields: header, sections, segments, interpreter, dynamic entries and texts.
NormalForm model_form(const Binary& binary);

// The same fields parsed from the output of `readelf -W -h -S -l -d`. Values readelf prints
// in a form this reader does not know come out as "?<text>", which matches nothing.
NormalForm readelf_form(const std::string& output);

}  // namespace morv::test
