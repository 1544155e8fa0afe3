#pragma once
// Runs one parse of a hand-made hostile file in a child process, so that its processor time and
// peak memory are its own, and checks them against the bounds every hostile file must meet.
#include <functional>
#include <string>

namespace morv {
class Binary;
}

namespace morv::test {

inline constexpr double HOSTILE_SECONDS = 2.0;
inline constexpr long HOSTILE_KILOBYTES = 512 * 1024;

// Parses the file in a child: the parse must give a Binary, log a line holding `warning`
// exactly once (unless it is empty) and satisfy `check`, within the time and memory bounds.
void expect_bounded_parse(const std::string& path, const std::string& warning,
                          const std::function<bool(const Binary&)>& check = nullptr);

}  // namespace morv::test
