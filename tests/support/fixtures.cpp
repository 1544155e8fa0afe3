/*
 * Finds test fixtures through environment variables and runs commands while capturing their
 * output. A manifest row becomes a FixtureInfo, fixture_run_argv turns that into an argument list,
 * and run_command starts it, drains both pipes and only then collects the exit status. Unset
 * variables, unreadable files and failed starts show up as empty or default results rather than
 * exceptions, so callers have to look at what they get.
 */
#include "support/fixtures.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace morv::test {
namespace {

// An unset variable and one set to nothing look the same to callers.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    parts.push_back(part);
  }
  // getline yields no field after a final separator, so it is added here: "a,b," gives three
  // parts, the last one empty. Without it a row with an empty last column would fail the column
  // count.
  if (!text.empty() && text.back() == separator) {
    parts.emplace_back();
  }
  return parts;
}

std::string dash_to_empty(const std::string& field) { return field == "-" ? std::string() : field; }

// Reads both pipes until the child closes them, so a child that fills one pipe never blocks.
void drain(int out_fd, int err_fd, CommandResult& result) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open_fds = 2;
  std::array<char, 4096> buffer{};
  while (open_fds > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      // A hang-up also sets revents, so any event leads to a read, which returns the remaining
      // bytes first and then 0 at the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the finished pipe stays in its slot while the
        // other is still read.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
}

// Folds both ways of ending into one number: exit status 3 gives 3, and death by signal 11 gives
// 128 + 11 = 139.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string fixture_dir() { return env_or_empty("MORV_FIXTURE_DIR"); }

std::string fixture_path(const std::string& name) { return fixture_dir() + "/" + name; }

bool fixture_exists(const std::string& name) {
  // Without this test an unset directory would turn the name into a path under the root.
  if (fixture_dir().empty()) return false;
  struct stat st{};
  return stat(fixture_path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string tool_path() { return env_or_empty("MORV_TOOL"); }

std::string source_dir() { return env_or_empty("MORV_SOURCE_DIR"); }

bool FixtureInfo::has_feature(const std::string& feature) const {
  for (const auto& f : features) {
    if (f == feature) return true;
  }
  return false;
}

std::vector<FixtureInfo> load_manifest() {
  std::vector<FixtureInfo> rows;
  if (fixture_dir().empty()) return rows;
  std::ifstream in(fixture_path("manifest.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = split(line, '\t');
    // A row with any other number of columns is skipped without a message.
    if (fields.size() != 9) continue;
    // The values follow the member order of FixtureInfo, so a column and its member must move
    // together. Features stay empty here and are filled below unless the column is "-".
    FixtureInfo info{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                     dash_to_empty(fields[6]), {}, dash_to_empty(fields[8])};
    if (fields[7] != "-") info.features = split(fields[7], ',');
    rows.push_back(std::move(info));
  }
  return rows;
}

const FixtureInfo* find_fixture(const std::string& name) {
  // Read once, on the first call, and never changed afterwards, so returned pointers stay valid
  // but later changes to the manifest go unseen.
  static const std::vector<FixtureInfo> rows = load_manifest();
  for (const auto& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  if (argv.empty()) return result;
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 below
  // lack that flag and survive as its output and error.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the pipes would never report their end and drain would
  // wait forever.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = "cannot start " + argv[0];
    return result;
  }
  // Draining comes before waiting, because a child blocked on a full pipe would never exit.
  drain(out_pipe[0], err_pipe[0], result);
  result.exit_code = wait_for(pid);
  return result;
}

CommandResult run_command(const std::string& shell_line) {
  return run_command(std::vector<std::string>{"/bin/sh", "-c", shell_line});
}

std::string shell_quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Single quotes cannot be escaped inside single quotes, so the word is closed, an escaped
      // quote added and the word reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::vector<std::string> fixture_run_argv(const FixtureInfo& fixture) {
  std::vector<std::string> argv;
  // Only a run value starting with "qemu-" adds an emulator; with any other value, "no" included,
  // the result is just the file's path.
  if (fixture.run.rfind("qemu-", 0) == 0) {
    argv.push_back(fixture.run);
    if (!fixture.sysroot.empty()) {
      argv.push_back("-L");
      argv.push_back(fixture.sysroot);
    }
  }
  argv.push_back(fixture_path(fixture.name));
  return argv;
}

}  // namespace morv::test
