/*
 * Checks what the logging functions write to stderr at different thresholds, and that a logger is
 * shared by its name. Each case runs its log calls through the fixture's captured() and compares
 * the whole output, newline included. Some cases depend on the default threshold, which is why the
 * fixture restores it after each test.
 */
#include "core/logger.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morv {
namespace {

// The level is process-wide; every case leaves it at the default again.
class Logger : public testing::Test {
 protected:
  // GoogleTest runs this after a failed assertion too, so a failing case does not pass its level
  // on to the next.
  void TearDown() override { set_log_level(LogLevel::LOG_WARN); }

  // Only output written while emit() runs is returned. GoogleTest allows one stderr capture at a
  // time, so calls must not be nested.
  template <class F>
  static std::string captured(F&& emit) {
    testing::internal::CaptureStderr();
    emit();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Logger, WarningIsBareTextLineOnStderr) {
  EXPECT_EQ(captured([] { log_warn("section {} at {:x}", ".text", 0x40u); }),
            "section .text at 40\n");
  EXPECT_EQ(captured([] { log_error("Can't open '{}'", std::string("/x")); }),
            "Can't open '/x'\n");
}

TEST_F(Logger, InfoDroppedUntilLevelLowered) {
  EXPECT_EQ(captured([] { log_info("hidden"); }), "");
  set_log_level(LogLevel::LOG_INFO);
  EXPECT_EQ(captured([] { log_info("shown {}", 1); }), "shown 1\n");
}

TEST_F(Logger, OffSilencesErrors) {
  set_log_level(LogLevel::LOG_OFF);
  EXPECT_EQ(captured([] {
              log_error("e");
              log_message(LogLevel::LOG_CRITICAL, "c");
            }),
            "");
}

TEST_F(Logger, OutOfRangeLevelActsAsWarning) {
  // Starting from off shows that the warning level comes from the unknown value 7 and is not
  // simply left over.
  set_log_level(LogLevel::LOG_OFF);
  set_log_level(static_cast<LogLevel>(7));
  EXPECT_EQ(library_logger().backend().level(), spdlog::level::warn);
  EXPECT_EQ(library_logger().backend().flush_level(), spdlog::level::warn);
  EXPECT_EQ(captured([] {
              log_info("i");
              log_warn("w");
            }),
            "w\n");
}

TEST_F(Logger, LogMessageLevels) {
  struct Case {
    uint32_t level;
    const char* expected;
  };
  // Levels 3 to 6 write the message; the lower ones and values beyond the range write nothing.
  const Case cases[] = {
      {0, ""}, {1, ""}, {2, ""}, {3, "m\n"}, {4, "m\n"}, {5, "m\n"}, {6, "m\n"}, {7, ""}, {0xffffffff, ""},
  };
  // Even at the most verbose level, trace and debug messages are never written.
  set_log_level(LogLevel::LOG_TRACE);
  for (const Case& c : cases) {
    EXPECT_EQ(captured([&] { log_message(static_cast<LogLevel>(c.level), "m"); }), c.expected)
        << "level " << c.level;
  }
}

TEST_F(Logger, CriticalMessageIsWrittenAtErrorLevel) {
  // At level critical a message sent at error level is below the threshold.
  set_log_level(LogLevel::LOG_CRITICAL);
  EXPECT_EQ(captured([] { log_message(LogLevel::LOG_CRITICAL, "c"); }), "");
  set_log_level(LogLevel::LOG_ERROR);
  EXPECT_EQ(captured([] { log_message(LogLevel::LOG_CRITICAL, "c"); }), "c\n");
}

TEST_F(Logger, LogMessageWritesBracesAsText) {
  // The message is plain text, not a format string: "{}" has no argument to fill it, and "{:x} {"
  // would not even parse.
  EXPECT_EQ(captured([] { log_message(LogLevel::LOG_WARN, "{}"); }), "{}\n");
  EXPECT_EQ(captured([] { log_message(LogLevel::LOG_WARN, "{:x} {"); }), "{:x} {\n");
}

TEST_F(Logger, SameNameGivesSameLoggerWithItsLevel) {
  // The namespace is needed because plain Logger names the test fixture in here.
  morv::Logger& first = get_logger("MORV");
  // Changed between the two lookups, so a second get_logger that reset the level would be caught.
  set_log_level(LogLevel::LOG_ERROR);
  morv::Logger& again = get_logger("MORV");
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(&first, &library_logger());
  EXPECT_EQ(again.backend().level(), spdlog::level::err);
  EXPECT_EQ(again.backend().name(), "MORV");
}

}  // namespace
}  // namespace morv
