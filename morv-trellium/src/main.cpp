#include <string>
#include <vector>

#include "cli/error_report.hpp"
#include "cli/write_all.hpp"
#include "process_start.hpp"
#include "run_main.hpp"

int main(int argc, char** argv) {
  morv::tool::prepare_process();
  const std::vector<std::string> args(argv, argv + argc);
  const morv::tool::RunStatus status = morv::tool::run_main(args);
  if (!status) {
    return 0;
  }
  // A report that cannot be written changes nothing: the status still tells the failure.
  morv::cli::write_all(2, morv::cli::ErrorReport(status->message()).render());
  return 1;
}
