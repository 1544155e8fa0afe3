#include "core/logger.hpp"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace morv {
namespace {

struct LoggerRegistry {
  std::mutex mutex;
  // One bucket to start with: the library only ever asks for "MORV".
  std::unordered_map<std::string, std::unique_ptr<Logger>> loggers{1};
};

// Built on first use; its destructor is registered with the exit handlers
// then, ahead of spdlog's own registry and of release_loggers.
LoggerRegistry& registry() {
  static LoggerRegistry instance;
  return instance;
}

// Runs at exit after spdlog's registry is gone, so our reference is the last
// one and the backend logger and its sink are destroyed here, in order.
void release_loggers() {
  LoggerRegistry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (auto& entry : reg.loggers) {
    entry.second->release();
  }
  reg.loggers.clear();
}

spdlog::level::level_enum to_spdlog_level(LogLevel level) {
  switch (level) {
    case LogLevel::LOG_OFF: return spdlog::level::off;
    case LogLevel::LOG_TRACE: return spdlog::level::trace;
    case LogLevel::LOG_DEBUG: return spdlog::level::debug;
    case LogLevel::LOG_INFO: return spdlog::level::info;
    case LogLevel::LOG_WARN: return spdlog::level::warn;
    case LogLevel::LOG_ERROR: return spdlog::level::err;
    case LogLevel::LOG_CRITICAL: return spdlog::level::critical;
  }
  return spdlog::level::warn;
}

}  // namespace

Logger::Logger(const std::string& name) {
  // A logger of this name left in spdlog's registry would make the creation
  // below fail.
  spdlog::drop(name);
  try {
    backend_ = spdlog::stderr_color_mt(name);
  } catch (const spdlog::spdlog_ex&) {
    backend_ = std::make_shared<spdlog::logger>(
        name, std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  }
  backend_->set_level(spdlog::level::warn);
  // The bare text: no time, level or name, and no colour range, so no colour codes.
  backend_->set_pattern("%v");
  backend_->flush_on(spdlog::level::warn);
}

Logger& get_logger(const char* name) {
  LoggerRegistry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto found = reg.loggers.find(name);
  if (found != reg.loggers.end()) {
    return *found->second;
  }
  if (reg.loggers.empty()) {
    std::atexit(release_loggers);
  }
  auto inserted = reg.loggers.emplace(name, std::make_unique<Logger>(name));
  return *inserted.first->second;
}

Logger& library_logger() { return get_logger("MORV"); }

void set_log_level(LogLevel level) {
  spdlog::level::level_enum mapped = to_spdlog_level(level);
  spdlog::logger& backend = get_logger("MORV").backend();
  backend.set_level(mapped);
  backend.flush_on(mapped);
}

void log_message(LogLevel level, std::string message) {
  spdlog::level::level_enum target;
  switch (level) {
    case LogLevel::LOG_TRACE:
    case LogLevel::LOG_DEBUG:
      // Debug diagnostics are not part of the library; the fetch stays.
      get_logger("MORV");
      return;
    case LogLevel::LOG_INFO: target = spdlog::level::info; break;
    case LogLevel::LOG_WARN: target = spdlog::level::warn; break;
    case LogLevel::LOG_ERROR:
    case LogLevel::LOG_CRITICAL: target = spdlog::level::err; break;
    default: return;  // LOG_OFF and values out of range
  }
  get_logger("MORV").backend().log(spdlog::source_loc{}, target, "{}", message);
}

}  // namespace morv
