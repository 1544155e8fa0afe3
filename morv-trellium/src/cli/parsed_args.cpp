/*
 * Stores parse results as a flat list with one record per argument id, searched linearly. Writers
 * go through entry, which creates a missing record, while readers go through find, which never
 * does. Occurrences are counted apart from values, so storing a value alone does not make an
 * argument count as given.
 */
#include "cli/parsed_args.hpp"

namespace morv::cli {

// The reference is valid only until a later call adds a record, since the vector may then move its
// elements.
ParsedArgs::Match& ParsedArgs::entry(std::string_view id) {
  for (Match& match : matches_) {
    if (match.id == id) {
      return match;
    }
  }
  Match match;
  match.id = std::string(id);
  matches_.push_back(std::move(match));
  return matches_.back();
}

const ParsedArgs::Match* ParsedArgs::find(std::string_view id) const {
  for (const Match& match : matches_) {
    if (match.id == id) {
      return &match;
    }
  }
  return nullptr;
}

void ParsedArgs::add_occurrence(std::string_view id) { ++entry(id).occurrences; }

void ParsedArgs::add_value(std::string_view id, std::string value) {
  entry(id).values.push_back(std::move(value));
}

// A repeated number replaces the earlier one, unlike text values, which accumulate.
void ParsedArgs::add_number(std::string_view id, uint64_t value) { entry(id).number = value; }

void ParsedArgs::set_shell(std::string_view id, CompletionShell shell) { entry(id).shell = shell; }

int ParsedArgs::occurrences(std::string_view id) const {
  const Match* match = find(id);
  return match == nullptr ? 0 : match->occurrences;
}

std::optional<std::string> ParsedArgs::value(std::string_view id) const {
  const Match* match = find(id);
  if (match == nullptr || match->values.empty()) {
    return std::nullopt;
  }
  return match->values.front();
}

std::vector<std::string> ParsedArgs::values(std::string_view id) const {
  const Match* match = find(id);
  return match == nullptr ? std::vector<std::string>{} : match->values;
}

std::optional<uint64_t> ParsedArgs::number(std::string_view id) const {
  const Match* match = find(id);
  // An unknown id and a known id without a number look the same to the caller.
  return match == nullptr ? std::nullopt : match->number;
}

std::optional<CompletionShell> ParsedArgs::shell(std::string_view id) const {
  const Match* match = find(id);
  return match == nullptr ? std::nullopt : match->shell;
}

}  // namespace morv::cli
