/*
 * Checks that Result holds either a value or an ErrorCode, and that Status reports success unless
 * it is given an error.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace morv {
namespace {

TEST(Result, HoldsValueOrError) {
  Result<std::string> ok(std::string("abc"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "abc");

  Result<uint32_t> bad(ErrorCode::MALFORMED);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), ErrorCode::MALFORMED);

  Result<std::unique_ptr<int>> moved(std::make_unique<int>(7));
  // unique_ptr cannot be copied, so value() on an rvalue must let its content be moved out.
  std::unique_ptr<int> p = std::move(moved).value();
  EXPECT_EQ(*p, 7);
}

TEST(Result, StatusDefaultsToSuccess) {
  EXPECT_TRUE(Status().ok());
  Status s = ErrorCode::BUILD_FAILED;
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.error(), ErrorCode::BUILD_FAILED);
  EXPECT_EQ(static_cast<uint32_t>(ErrorCode::INVALID_STRUCTURE), 10u);
}

}  // namespace
}  // namespace morv
