/*
 * Puts the library logger's own sinks to sleep and collects its lines in memory for the lifetime
 * of one object. The constructor saves each sink's level, turns the sink off and appends a
 * recording sink; the destructor takes that sink out again by pointer and restores the saved
 * levels. The query methods read the recorded lines in between, and a test can empty them to look
 * at one step alone.
 */
#include "parser/log_capture.hpp"

#include <algorithm>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "core/logger.hpp"

namespace morv::test {
namespace {

class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogCapture::Line> lines;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is a view of text that spdlog keeps only for the call, so the line needs its own
    // copy.
    lines.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

}  // namespace

LogCapture::LogCapture() : sink_(std::make_shared<RecordingSink>()) {
  auto& sinks = library_logger().backend().sinks();
  for (auto& sink : sinks) {
    silenced_.emplace_back(sink, sink->level());
    sink->set_level(spdlog::level::off);
  }
  sinks.push_back(sink_);
}

LogCapture::~LogCapture() {
  auto& sinks = library_logger().backend().sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  for (auto& [sink, level] : silenced_) {
    sink->set_level(level);
  }
}

const std::vector<LogCapture::Line>& LogCapture::lines() const {
  return static_cast<RecordingSink&>(*sink_).lines;
}

std::vector<std::string> LogCapture::at(spdlog::level::level_enum level) const {
  std::vector<std::string> out;
  for (const auto& [l, text] : lines()) {
    if (l == level) {
      out.push_back(text);
    }
  }
  return out;
}

bool LogCapture::contains(const std::string& text) const {
  return std::any_of(lines().begin(), lines().end(),
                     [&](const Line& line) { return line.second.find(text) != std::string::npos; });
}

void LogCapture::clear() { static_cast<RecordingSink&>(*sink_).lines.clear(); }

}  // namespace morv::test
