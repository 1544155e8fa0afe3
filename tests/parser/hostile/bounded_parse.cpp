/*
 * Forks a child to parse the file, then judges it in the parent by its exit code and the peak
 * memory that wait4 reports. An empty child is measured first, so that memory inherited from the
 * test process is not charged to the parse. The Binary and the log exist only in the child, so the
 * checks run there and the first to fail picks the exit code.
 */
#include "parser/hostile/bounded_parse.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "parser/log_capture.hpp"

namespace morv::test {
namespace {

struct Cost {
  int exit_code = -1;
  long peak_kb = 0;
};

Cost run_in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(body());
  }
  Cost cost;
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    // A child killed by signal 11 gives 139. If fork or wait4 fails, exit_code stays -1, which
    // also fails the test.
    cost.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    cost.peak_kb = usage.ru_maxrss;
  }
  return cost;
}

// Counts lines, so a text found twice in one line adds 1.
size_t occurrences(const LogCapture& log, const std::string& text) {
  size_t n = 0;
  for (const auto& [level, line] : log.lines()) {
    n += line.find(text) != std::string::npos ? 1 : 0;
  }
  return n;
}

// The child's exit codes besides 0.
constexpr int NO_BINARY = 1, NOT_ONE_WARNING = 2, CHECK_FAILED = 3, TOO_SLOW = 4;

}  // namespace

void expect_bounded_parse(const std::string& path, const std::string& warning,
                          const std::function<bool(const Binary&)>& check) {
  const Cost baseline = run_in_child([] { return 0; });
  const Cost cost = run_in_child([&] {
    LogCapture log;
    // Processor time, which other work on a loaded machine does not stretch.
    const std::clock_t start = std::clock();
    std::unique_ptr<Binary> binary = Parser::parse(path);
    if (static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC >= HOSTILE_SECONDS) {
      return TOO_SLOW;
    }
    if (binary == nullptr) {
      return NO_BINARY;
    }
    if (!warning.empty() && occurrences(log, warning) != 1) {
      return NOT_ONE_WARNING;
    }
    return check && !check(*binary) ? CHECK_FAILED : 0;
  });
  EXPECT_EQ(cost.exit_code, 0) << path << " (1: no Binary, 2: not one warning '" << warning
                               << "', 3: check, 4: the parse took 2 s or more)";
  EXPECT_LT(cost.peak_kb - baseline.peak_kb, HOSTILE_KILOBYTES) << path;
}

}  // namespace morv::test
