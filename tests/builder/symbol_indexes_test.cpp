#include "elf/builder/symbol_indexes.hpp"

#include <gtest/gtest.h>

#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

TEST(SymbolIndexes, SymbolsOfOneNameKeepTheirOwnIndexes) {
  test::BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_symbol({""});
  Symbol& old_memcpy = factory.add_dynamic_symbol({"memcpy"});
  Symbol& new_memcpy = factory.add_dynamic_symbol({"memcpy"});
  Symbol stranger;
  SymbolIndexes indexes;
  indexes.assign(factory.binary().dynamic_symbols());
  EXPECT_EQ(*indexes.index_of(&old_memcpy), 1u);
  EXPECT_EQ(*indexes.index_of(&new_memcpy), 2u);
  EXPECT_EQ(*indexes.index_of(nullptr), 0u);
  EXPECT_EQ(indexes.index_of(&stranger).error(), ErrorCode::LOOKUP_FAILED);
  // A new order gives new indexes.
  auto& symbols = factory.binary().dynamic_symbols();
  std::swap(symbols[1], symbols[2]);
  indexes.assign(symbols);
  EXPECT_EQ(*indexes.index_of(&new_memcpy), 1u);
}

}  // namespace
}  // namespace morv
