/*
 * Keeps fields in the order they were added and compares two such lists by key. The comparison
 * runs one way: it walks the expected fields and looks each up among the actual ones, so a key
 * that just the model has is not reported.
 */
#include "dump/normal_form.hpp"

#include <fmt/format.h>

#include <unordered_map>

namespace morv::test {

void NormalForm::add(std::string key, std::string value) {
  fields_.emplace_back(std::move(key), std::move(value));
}

void NormalForm::add_number(std::string key, uint64_t value) { add(std::move(key), hex(value)); }

// A linear scan, so the first of several fields with the same key wins.
const std::string* NormalForm::find(const std::string& key) const {
  for (const auto& [k, v] : fields_) {
    if (k == key) {
      return &v;
    }
  }
  return nullptr;
}

std::string NormalForm::text() const {
  std::string out;
  for (const auto& [key, value] : fields_) {
    out += key;
    out += ' ';
    out += value;
    out += '\n';
  }
  return out;
}

std::string hex(uint64_t value) { return fmt::format("{:#x}", value); }

std::vector<std::string> compare_forms(const NormalForm& expected, const NormalForm& actual) {
  std::unordered_map<std::string, const std::string*> model;
  for (const auto& [key, value] : actual.fields()) {
    // emplace leaves an existing entry alone, so a repeated key keeps its first value, as in
    // find().
    model.emplace(key, &value);
  }
  std::vector<std::string> mismatches;
  for (const auto& [key, value] : expected.fields()) {
    const auto it = model.find(key);
    if (it == model.end()) {
      mismatches.push_back(fmt::format("{}: readelf '{}', model has none", key, value));
    } else if (*it->second != value) {
      mismatches.push_back(fmt::format("{}: readelf '{}', model '{}'", key, value, *it->second));
    }
  }
  return mismatches;
}

}  // namespace morv::test
