#pragma once
// The library's diagnostics: one named spdlog logger, "MORV", writing bare
// message lines to standard error.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/log_level.hpp"

namespace morv {

class Logger {
 public:
  explicit Logger(const std::string& name);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  spdlog::logger& backend() { return *backend_; }

  // Gives up the reference to the backend; used only at process exit.
  void release() { backend_.reset(); }

 private:
  std::shared_ptr<spdlog::logger> backend_;
};

// The logger of a name, created on first use. `name` must not be null.
Logger& get_logger(const char* name);

// The "MORV" logger every library message goes to.
Logger& library_logger();

// Sets the level and the flush level of the "MORV" logger; values above
// LOG_CRITICAL act as LOG_WARN.
void set_log_level(LogLevel level);

// Writes `message` as it stands (braces included) on the "MORV" logger.
void log_message(LogLevel level, std::string message);

namespace details {

template <class... A>
void log_at(spdlog::level::level_enum level, fmt::format_string<A...> format, A&&... args) {
  spdlog::logger& backend = get_logger("MORV").backend();
  backend.log(spdlog::source_loc{}, level, format, std::forward<A>(args)...);
}

}  // namespace details

template <class... A>
void log_error(fmt::format_string<A...> format, A&&... args) {
  details::log_at<A...>(spdlog::level::err, format, std::forward<A>(args)...);
}

template <class... A>
void log_warn(fmt::format_string<A...> format, A&&... args) {
  details::log_at<A...>(spdlog::level::warn, format, std::forward<A>(args)...);
}

template <class... A>
void log_info(fmt::format_string<A...> format, A&&... args) {
  details::log_at<A...>(spdlog::level::info, format, std::forward<A>(args)...);
}

}  // namespace morv
