#include "cli/arg_parser.hpp"

#include <cstdlib>

#include "cli/help.hpp"
#include "cli/utf8.hpp"
#include "cli/write_all.hpp"

namespace morv::cli {
namespace {

// Why a run of the parser stopped early.
struct Stop {
  ParseStatus status;
  StyledText message;
};

StyledText quoted(Style style, std::string_view bytes) {
  StyledText text;
  text.plain("'").add(style, lossy_utf8(bytes)).plain("'");
  return text;
}

// Strict unsigned decimal with an optional leading '+'; returns the cause on failure.
const char* parse_u64(std::string_view text, uint64_t& out) {
  if (text.empty()) {
    return "cannot parse integer from empty string";
  }
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (digits.empty()) {
    return "invalid digit found in string";
  }
  uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return "invalid digit found in string";
    }
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      overflow = true;
    }
    value = value * 10 + digit;
  }
  if (overflow) {
    return "number too large to fit in target type";
  }
  out = value;
  return nullptr;
}

class ParserRun {
 public:
  ParserRun(const Command& command, const std::vector<std::string>& argv)
      : command_(command), argv_(argv) {}

  ParseOutcome run();

 private:
  enum class Group { NONE, OPEN, CLOSED };

  bool long_option(const std::string& word, size_t& index);
  bool short_cluster(const std::string& word, size_t& index);
  bool occurrence(const Arg& arg, std::string_view used_name, const std::string* attached,
                  size_t& index);
  bool take_values(const Arg& arg, const std::string* attached, size_t& index,
                   std::vector<std::string>& out);
  bool store_value(const Arg& arg, const std::string& raw);
  bool positional(const std::string& word);
  bool looks_like_value(const std::string& word) const;

  bool fail(StyledText message);
  bool invalid_value(const Arg& arg, const std::string& raw, std::string_view cause);

  const Command& command_;
  const std::vector<std::string>& argv_;
  ParsedArgs args_;
  Group group_ = Group::NONE;
  std::optional<Stop> stop_;
};

bool ParserRun::fail(StyledText message) {
  StyledText report;
  report.add(Style::ERROR, "error:").plain(" ").append(message).plain("\n\n");
  report.append(usage_line(command_)).plain("\n\nFor more information, try '");
  report.add(Style::LITERAL, "--help").plain("'.\n");
  stop_ = Stop{ParseStatus::USAGE_ERROR, std::move(report)};
  return false;
}

bool ParserRun::invalid_value(const Arg& arg, const std::string& raw, std::string_view cause) {
  StyledText message;
  message.plain("invalid value ").append(quoted(Style::INVALID, raw)).plain(" for ");
  message.append(quoted(Style::LITERAL, arg_display(arg)));
  if (arg.rule == ValueRule::SHELL) {
    message.plain("\n  [possible values: ");
    for (size_t i = 0; i < kShellNames.size(); ++i) {
      message.plain(i == 0 ? "" : ", ").add(Style::VALID, kShellNames[i].name);
    }
    message.plain("]");
  } else {
    message.plain(": ").plain(cause);
  }
  return fail(std::move(message));
}

bool ParserRun::looks_like_value(const std::string& word) const {
  return word == "-" || word.empty() || word.front() != '-';
}

bool ParserRun::store_value(const Arg& arg, const std::string& raw) {
  switch (arg.rule) {
    case ValueRule::TEXT: {
      if (!is_valid_utf8(raw)) {
        return fail(StyledText().plain("invalid UTF-8 was detected in one or more arguments"));
      }
      std::string value = raw;
      std::string cause;
      if (arg.convert_text != nullptr && !arg.convert_text(raw, value, cause)) {
        return invalid_value(arg, raw, cause);
      }
      args_.add_value(arg.id, std::move(value));
      return true;
    }
    case ValueRule::U64: {
      if (!is_valid_utf8(raw)) {
        return fail(StyledText().plain("invalid UTF-8 was detected in one or more arguments"));
      }
      uint64_t number = 0;
      const char* cause = parse_u64(raw, number);
      if (cause == nullptr && arg.check_number != nullptr) {
        cause = arg.check_number(number);
      }
      if (cause != nullptr) {
        return invalid_value(arg, raw, cause);
      }
      args_.add_number(arg.id, number);
      args_.add_value(arg.id, raw);
      return true;
    }
    case ValueRule::PATH:
      if (raw.empty()) {
        return invalid_value(arg, raw, "a value is required but none was supplied");
      }
      args_.add_value(arg.id, raw);
      return true;
    case ValueRule::SHELL:
      for (const ShellName& shell : kShellNames) {
        if (shell.name == raw) {
          args_.set_shell(arg.id, shell.shell);
          args_.add_value(arg.id, raw);
          return true;
        }
      }
      return invalid_value(arg, raw, "");
    case ValueRule::NONE:
      break;
  }
  return true;
}

bool ParserRun::take_values(const Arg& arg, const std::string* attached, size_t& index,
                            std::vector<std::string>& out) {
  const auto wanted = static_cast<size_t>(arg.values);
  if (attached != nullptr) {
    out.push_back(*attached);
  }
  while (out.size() < wanted && index + 1 < argv_.size() && looks_like_value(argv_[index + 1])) {
    out.push_back(argv_[++index]);
  }
  if (out.size() == wanted) {
    return true;
  }
  StyledText message;
  if (out.empty()) {
    message.plain("a value is required for ").append(quoted(Style::LITERAL, arg_display(arg)));
    message.plain(" but none was supplied");
  } else {
    message.add(Style::INVALID, std::to_string(wanted)).plain(" values required by ");
    message.append(quoted(Style::LITERAL, arg_display(arg))).plain("; only ");
    message.add(Style::INVALID, std::to_string(out.size()));
    message.plain(out.size() == 1 ? " was provided" : " were provided");
  }
  return fail(std::move(message));
}

bool ParserRun::occurrence(const Arg& arg, std::string_view used_name, const std::string* attached,
                           size_t& index) {
  if (group_ == Group::OPEN) {
    group_ = Group::CLOSED;
  }
  if (arg.action == Action::HELP || arg.action == Action::VERSION || arg.action == Action::FLAG) {
    if (attached != nullptr) {
      StyledText message;
      message.plain("unexpected value ").append(quoted(Style::INVALID, *attached));
      message.plain(" for ").append(quoted(Style::LITERAL, used_name));
      return fail(message.plain(" found; no more were expected"));
    }
  }
  if (arg.action == Action::HELP) {
    stop_ = Stop{used_name == "-h" ? ParseStatus::HELP : ParseStatus::LONG_HELP, {}};
    return false;
  }
  if (arg.action == Action::VERSION) {
    stop_ = Stop{ParseStatus::VERSION, {}};
    return false;
  }
  if (arg.action != Action::APPEND && args_.contains(arg.id)) {
    StyledText message;
    message.plain("the argument ").append(quoted(Style::LITERAL, arg_display(arg)));
    return fail(message.plain(" cannot be used multiple times"));
  }
  std::vector<std::string> raw_values;
  if (arg.takes_value() && !take_values(arg, attached, index, raw_values)) {
    return false;
  }
  args_.add_occurrence(arg.id);
  for (const std::string& raw : raw_values) {
    if (!store_value(arg, raw)) {
      return false;
    }
  }
  return true;
}

bool ParserRun::long_option(const std::string& word, size_t& index) {
  const size_t equals = word.find('=');
  const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const Arg* arg = command_.find_long(name);
  if (arg == nullptr) {
    StyledText message;
    message.plain("unexpected argument ").append(quoted(Style::INVALID, word)).plain(" found");
    return fail(std::move(message));
  }
  if (equals == std::string::npos) {
    return occurrence(*arg, "--" + name, nullptr, index);
  }
  const std::string attached = word.substr(equals + 1);
  return occurrence(*arg, "--" + name, &attached, index);
}

bool ParserRun::short_cluster(const std::string& word, size_t& index) {
  for (size_t pos = 1; pos < word.size(); ++pos) {
    const Arg* arg = command_.find_short(word[pos]);
    if (arg == nullptr) {
      StyledText message;
      message.plain("unexpected argument ");
      message.append(quoted(Style::INVALID, std::string("-") + word.substr(pos, 1))).plain(" found");
      return fail(std::move(message));
    }
    const std::string used = std::string("-") + word[pos];
    if (!arg->takes_value() || pos + 1 == word.size()) {
      if (!occurrence(*arg, used, nullptr, index)) {
        return false;
      }
      continue;
    }
    // The rest of the word is the value: "-ofile" and "-o=file".
    std::string attached = word.substr(pos + 1);
    if (attached.front() == '=') {
      attached.erase(0, 1);
    }
    return occurrence(*arg, used, &attached, index);
  }
  return true;
}

bool ParserRun::positional(const std::string& word) {
  const Arg* arg = command_.positional();
  if (arg == nullptr) {
    StyledText message;
    message.plain("unexpected argument ").append(quoted(Style::INVALID, word)).plain(" found");
    return fail(std::move(message));
  }
  if (group_ == Group::CLOSED) {
    StyledText message;
    message.plain("the argument ").append(quoted(Style::LITERAL, arg_display(*arg)));
    return fail(message.plain(" cannot be used multiple times"));
  }
  if (group_ == Group::NONE) {
    args_.add_occurrence(arg->id);
    group_ = Group::OPEN;
  }
  return store_value(*arg, word);
}

ParseOutcome ParserRun::run() {
  if (argv_.size() <= 1 && command_.help_on_no_args) {
    return ParseOutcome{ParseStatus::NO_ARGS, {}, {}};
  }
  bool options_ended = false;
  for (size_t index = 1; index < argv_.size(); ++index) {
    const std::string& word = argv_[index];
    bool ok = true;
    if (options_ended || looks_like_value(word)) {
      ok = positional(word);
    } else if (word == "--") {
      options_ended = true;
    } else if (word.compare(0, 2, "--") == 0) {
      ok = long_option(word, index);
    } else {
      ok = short_cluster(word, index);
    }
    if (!ok) {
      return ParseOutcome{stop_->status, {}, std::move(stop_->message)};
    }
  }
  return ParseOutcome{ParseStatus::PARSED, std::move(args_), {}};
}

void write_or_exit(int fd, const std::string& text, int status) {
  const WriteResult result = write_all(fd, text);
  if (!result.ok() && fd == 1) {
    // Help or version text that did not arrive is not a success.
    write_all(2, "Error: " + result.message() + "\n");
    std::exit(1);
  }
  std::exit(status);
}

}  // namespace

ParseOutcome parse_args(const Command& command, const std::vector<std::string>& argv) {
  return ParserRun(command, argv).run();
}

std::string program_file_name(const std::vector<std::string>& argv, const std::string& fallback) {
  if (argv.empty() || argv[0].empty()) {
    return fallback;
  }
  const size_t slash = argv[0].find_last_of('/');
  std::string base = slash == std::string::npos ? argv[0] : argv[0].substr(slash + 1);
  return base.empty() ? fallback : lossy_utf8(base);
}

ParsedArgs parse_or_exit(Command& command, const std::vector<std::string>& argv) {
  command.prepare();
  if (command.bin_name.empty()) {
    command.bin_name = program_file_name(argv, command.name);
  }
  ParseOutcome outcome = parse_args(command, argv);
  switch (outcome.status) {
    case ParseStatus::PARSED:
      return std::move(outcome.args);
    case ParseStatus::HELP:
    case ParseStatus::LONG_HELP:
      write_or_exit(1, render_help(command, outcome.status == ParseStatus::LONG_HELP).render(use_colour(1)), 0);
      break;
    case ParseStatus::VERSION:
      write_or_exit(1, version_text(command), 0);
      break;
    case ParseStatus::NO_ARGS:
      write_or_exit(2, render_help(command, false).render(use_colour(2)), 2);
      break;
    case ParseStatus::USAGE_ERROR:
      write_or_exit(2, outcome.message.render(use_colour(2)), 2);
      break;
  }
  std::abort();  // not reached: every other case ended the process
}

}  // namespace morv::cli
