// Step 24: the write of a modified file.
#include <cerrno>

#include <sys/stat.h>

#include "cli/utf8.hpp"
#include "facade/elf_binary.hpp"
#include "operations/steps.hpp"
#include "quoted_name.hpp"

namespace morv::tool {
namespace {

bool path_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// Owner read, write and execute; group and others read and execute.
RunStatus make_executable(const std::string& path) {
  int result = 0;
  do {
    result = ::chmod(path.c_str(), 0755);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    return OsError{errno};
  }
  return std::nullopt;
}

}  // namespace

RunStatus step_write(PerFileContext& context) {
  if (!context.modified) {
    return std::nullopt;
  }
  const std::string& path = context.output_path;
  const bool existed = path_exists(path);
  if (!cli::is_valid_utf8(path)) {
    return RunError::text("Can't convert " + quoted_name(path) + " into a string");
  }
  // A failed build or save has written nothing, so the file keeps what it held; reporting it
  // is the only way the user learns that the edits were not made.
  if (!context.binary->write(path)) {
    return RunError::text("Can't write ELF: " + quoted_name(path));
  }
  if (!existed) {
    return make_executable(path);
  }
  return std::nullopt;
}

}  // namespace morv::tool
