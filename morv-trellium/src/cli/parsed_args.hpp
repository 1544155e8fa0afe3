#pragma once
// The result of parsing a command line, read by argument id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace morv::cli {

class ParsedArgs {
 public:
  // Records one occurrence of an argument (values are added with add_value).
  void add_occurrence(std::string_view id);
  void add_value(std::string_view id, std::string value);
  void add_number(std::string_view id, uint64_t value);
  void set_shell(std::string_view id, CompletionShell shell);

  // How often the argument was given; 0 when absent. A positional group counts once.
  int occurrences(std::string_view id) const;
  bool contains(std::string_view id) const { return occurrences(id) > 0; }
  // True when a flag was given.
  bool flag(std::string_view id) const { return contains(id); }
  // The first value of a set option (text or raw path bytes), or nothing.
  std::optional<std::string> value(std::string_view id) const;
  // Every value of every occurrence, in command-line order.
  std::vector<std::string> values(std::string_view id) const;
  std::optional<uint64_t> number(std::string_view id) const;
  std::optional<CompletionShell> shell(std::string_view id) const;

 private:
  struct Match {
    std::string id;
    int occurrences = 0;
    std::vector<std::string> values;
    std::optional<uint64_t> number;
    std::optional<CompletionShell> shell;
  };
  Match& entry(std::string_view id);
  const Match* find(std::string_view id) const;

  std::vector<Match> matches_;
};

}  // namespace morv::cli
