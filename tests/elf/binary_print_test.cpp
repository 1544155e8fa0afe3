// The printed form of a whole Binary and the to-text operations of its parts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/to_string.hpp"

namespace morv {
namespace {

TEST(ToString, DynamicEntryUsesTheKindsOwnPrint) {
  DynamicEntryLibrary library("libc.so.6");
  const DynamicEntry& as_base = library;
  EXPECT_EQ(dynamic_entry_to_string(as_base), "NEEDED              : 0x000000 libc.so.6 ");

  auto flags = DynamicEntry::create(DynamicTag::FLAGS, 0x1b);
  EXPECT_EQ(dynamic_entry_to_string(*flags),
            "FLAGS               : 0x00001b [ORIGIN, SYMBOLIC, BIND_NOW, STATIC_TLS]");
  EXPECT_EQ(dynamic_entry_to_string(DynamicEntry(DynamicTag::DEBUG_TAG, 0)),
            "DEBUG_TAG           : 0x000000 ");
}

}  // namespace
}  // namespace morv
