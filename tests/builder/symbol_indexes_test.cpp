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

// Enough symbols that many share a home slot: each is found at its own index; a map of no
// symbols finds none.
TEST(SymbolIndexes, EveryOneOfManySymbolsIsFound) {
  test::BinaryFactory factory(ElfClass::ELF64, false);
  std::vector<Symbol*> added;
  for (int i = 0; i < 5000; ++i) {
    added.push_back(&factory.add_dynamic_symbol({"s"}));
  }
  SymbolIndexes indexes;
  indexes.assign(factory.binary().dynamic_symbols());
  for (size_t i = 0; i < added.size(); ++i) {
    ASSERT_EQ(*indexes.index_of(added[i]), i);
  }

  Symbol stranger;
  EXPECT_EQ(SymbolIndexes{}.index_of(&stranger).error(), ErrorCode::LOOKUP_FAILED);
  EXPECT_EQ(*SymbolIndexes{}.index_of(nullptr), 0u);
}

}  // namespace
}  // namespace morv
