#pragma once
// Real files moved behind their program headers by the in-place strategy alone, written out
// with nothing else changed, and the checkers that judge the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace morv::test {

// Parses `input`, makes room for program headers and writes `output`. Fails unless the room
// was made in place: 0x1000 bytes behind the table, which stays where it was.
testing::AssertionResult shift_in_place(const std::string& input, const std::string& output);

// binutils strip for the fixture's machine.
std::string strip_tool(const FixtureInfo& fixture);

}  // namespace morv::test
