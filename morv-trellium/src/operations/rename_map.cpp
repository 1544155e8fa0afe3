#include "operations/rename_map.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <unordered_map>

#include "cli/utf8.hpp"
#include "quoted_name.hpp"

namespace morv::tool {
namespace {

std::string line_prefix(const std::string& path, size_t number) {
  return quoted_name(path) + ":" + std::to_string(number) + " ";
}

// The file's whole content, or the system's error of the open or the read.
std::variant<std::string, RunError> read_whole_file(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return RunError(OsError{errno});
  }
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return RunError(OsError{error});
    }
    if (got == 0) {
      break;
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return content;
}

// The lines of the text: each ends at '\n' (not part of it) with a '\r' before it removed; the
// last line need not end with '\n', and a text ending with '\n' has no further empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::variant<std::vector<RenamePair>, RunError> parse_rename_map(const std::string& path, std::string_view text) {
  std::vector<RenamePair> pairs;
  std::unordered_map<std::string, size_t> index_of_old;
  const std::vector<std::string_view> lines = split_lines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    if (!cli::is_valid_utf8(line)) {
      return RunError(ToolError::other(line_prefix(path, n) + "Map file line is not valid UTF-8"));
    }
    // A symbol name ends at its first NUL in the string table, so such a name cannot be stored.
    if (line.find('\0') != std::string_view::npos) {
      return RunError(ToolError::other(line_prefix(path, n) + "Map file line holds a NUL byte"));
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) {
      return RunError(ToolError::other(line_prefix(path, n) + "Map file line is missing the second element"));
    }
    RenamePair pair{std::string(line.substr(0, space)), std::string(line.substr(space + 1))};
    if (pair.old_name.find('@') != std::string::npos || pair.new_name.find('@') != std::string::npos) {
      return RunError(ToolError::other(line_prefix(path, n) + "Name pair contains version tag: " + pair.old_name +
                                       " " + pair.new_name));
    }
    const auto [it, inserted] = index_of_old.emplace(pair.old_name, pairs.size());
    if (!inserted) {
      return RunError(ToolError::other(line_prefix(path, n) + "'" + pair.old_name +
                                       "' appears twice in the map file (" + pairs[it->second].new_name + ")"));
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::variant<std::vector<RenamePair>, RunError> read_rename_map(const std::string& path) {
  std::variant<std::string, RunError> content = read_whole_file(path);
  if (RunError* error = std::get_if<RunError>(&content)) {
    return std::move(*error);
  }
  return parse_rename_map(path, std::get<std::string>(content));
}

}  // namespace morv::tool
