// The rebuilt hash tables are checked the way the loader reads them: every hashed symbol
// must be found through its bucket and chain, and the shape of the old table is kept.
#include "elf/builder/hash_table_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/elf_helpers.hpp"
#include "elf/symbol.hpp"
#include "builder/encoded_bytes.hpp"

namespace morv {
namespace {

using test::word_at;

// The first symbol is local and undefined, as the null symbol is; the others global and defined.
Binary::symbols_t make_symbols(const std::vector<std::string>& names) {
  Binary::symbols_t symbols;
  for (const std::string& name : names) {
    auto symbol = std::make_unique<Symbol>();
    symbol->name() = name;
    // The container is still empty when the first symbol is set up, so that one alone becomes
    // local; the next line relies on the same test.
    symbol->set_binding(symbols.empty() ? SymbolBinding::LOCAL : SymbolBinding::GLOBAL);
    // Section index 0 means undefined; 12 merely marks the symbol as defined.
    symbol->set_shndx(symbols.empty() ? 0 : 12);
    symbols.push_back(std::move(symbol));
  }
  return symbols;
}

std::vector<std::string> names_of(const Binary::symbols_t& symbols) {
  std::vector<std::string> names;
  for (const auto& symbol : symbols) {
    names.push_back(symbol->name());
  }
  return names;
}

// Fourteen names with the null symbol first. Despite its name, "local_one" is made global by
// make_symbols; the GNU tests leave it unhashed by starting at index 2.
const std::vector<std::string> NAMES = {"",       "local_one", "puts",   "printf", "malloc",  "free",   "memcpy",
                                        "strlen", "exit",      "_init",  "_fini",  "environ", "stdout", "abort"};

// Looks a name up as the loader does; the index of the symbol, or -1.
template <class ELF_T>
int64_t gnu_lookup(const std::vector<uint8_t>& table, const Binary::symbols_t& symbols, const std::string& name,
                   bool be) {
  using Word = typename ELF_T::uint;
  // Bloom words are as wide as the class, 32 or 64 bits, while buckets and chain values stay 4
  // bytes in both.
  constexpr uint32_t bits = sizeof(Word) * 8;
  const auto nbuckets = word_at<uint32_t>(table, 0, be);
  const auto symndx = word_at<uint32_t>(table, 4, be);
  const auto maskwords = word_at<uint32_t>(table, 8, be);
  const auto shift2 = word_at<uint32_t>(table, 12, be);
  const uint32_t h = gnu_hash(name.c_str());
  // Masking with maskwords - 1 picks a word correctly only when maskwords is a power of two.
  const auto bloom = word_at<Word>(table, 16 + sizeof(Word) * ((h / bits) & (maskwords - 1)), be);
  // Both bits must be set or the name is surely absent. With 64-bit words, two of them and a shift
  // of 6, hash 200 uses word 3 & 1 = 1 and its bits 200 % 64 = 8 and 200 >> 6 = 3.
  if (((bloom >> (h % bits)) & (bloom >> ((h >> shift2) % bits)) & 1) == 0) {
    return -1;
  }
  const uint64_t buckets_at = 16 + sizeof(Word) * maskwords;
  const uint64_t chains_at = buckets_at + 4 * nbuckets;
  uint32_t i = word_at<uint32_t>(table, buckets_at + 4 * (h % nbuckets), be);
  // Index 0 is the null symbol, which is not hashed, so a bucket can use 0 to mean empty.
  if (i == 0) {
    return -1;
  }
  for (;; ++i) {
    // The chain array has no values for symbols before symndx, hence the subtraction. A bucket
    // index below symndx would make it wrap around.
    const auto value = word_at<uint32_t>(table, chains_at + 4 * (i - symndx), be);
    // The lowest bit of a chain value is the end mark, not part of the hash, so both sides have it
    // forced to 1. The name comparison then settles equal hashes.
    if ((value | 1) == (h | 1) && symbols[i]->name() == name) {
      return i;
    }
    if ((value & 1) != 0) {
      return -1;
    }
  }
}

template <class ELF_T>
void check_gnu_table(bool be) {
  SCOPED_TRACE(testing::Message() << sizeof(typename ELF_T::uint) * 8 << " bits, big endian " << be);
  // Made anew for each call, because build_gnu_hash reorders the symbols in place.
  Binary::symbols_t symbols = make_symbols(NAMES);
  const GnuHashShape shape{3, 2, 6};
  Result<std::vector<uint8_t>> table = build_gnu_hash<ELF_T>(symbols, 2, shape, be);
  ASSERT_TRUE(table);
  // Twelve of the fourteen symbols are hashed. In ELF64 that is 16 header bytes, 16 of bloom, 12
  // of buckets and 48 of chains, 92 in all; ELF32 needs 8 fewer for its bloom words.
  ASSERT_EQ(table->size(), gnu_hash_table_size<ELF_T>(shape, NAMES.size() - 2));
  EXPECT_EQ(word_at<uint32_t>(*table, 0, be), 3u);
  EXPECT_EQ(word_at<uint32_t>(*table, 4, be), 2u);
  EXPECT_EQ(word_at<uint32_t>(*table, 8, be), 2u);
  EXPECT_EQ(word_at<uint32_t>(*table, 12, be), 6u);
  // The symbols before symndx stay; the others are grouped by bucket.
  EXPECT_EQ(symbols[0]->name(), "");
  EXPECT_EQ(symbols[1]->name(), "local_one");
  uint32_t previous = 0;
  // A bucket stores just the first index of its run, so its symbols must be adjacent and the
  // bucket numbers may not fall. The lookup has to return the position after the reordering.
  for (size_t i = 2; i < symbols.size(); ++i) {
    const uint32_t bucket = gnu_hash(symbols[i]->name().c_str()) % 3;
    EXPECT_GE(bucket, previous) << symbols[i]->name();
    previous = bucket;
    EXPECT_EQ(gnu_lookup<ELF_T>(*table, symbols, symbols[i]->name(), be), static_cast<int64_t>(i));
  }
  EXPECT_EQ(gnu_lookup<ELF_T>(*table, symbols, "not_there", be), -1);
  // This symbol exists but lies before symndx, so the table must not lead to it.
  EXPECT_EQ(gnu_lookup<ELF_T>(*table, symbols, "local_one", be), -1);
}

TEST(GnuHashWriter, EveryHashedSymbolIsFoundThroughItsBucketInEachClassAndByteOrder) {
  check_gnu_table<ELF32>(false);
  check_gnu_table<ELF32>(true);
  check_gnu_table<ELF64>(false);
  check_gnu_table<ELF64>(true);
}

TEST(GnuHashWriter, OneBucketSortsStablyAndOnlyTheLastChainValueEndsIt) {
  Binary::symbols_t symbols = make_symbols({"", "c", "a", "b"});
  // With one bucket every hash falls into bucket 0, so sorting by bucket has nothing to move and a
  // stable sort keeps c, a, b.
  Result<std::vector<uint8_t>> table = build_gnu_hash<ELF64>(symbols, 1, {1, 1, 5}, false);
  ASSERT_TRUE(table);
  EXPECT_EQ(names_of(symbols), (std::vector<std::string>{"", "c", "a", "b"}));
  // The buckets follow the 16-byte header and a single 8-byte bloom word.
  const uint64_t buckets_at = 16 + 8;
  EXPECT_EQ(word_at<uint32_t>(*table, buckets_at, false), 1u);
  for (uint32_t k = 0; k < 3; ++k) {
    const auto value = word_at<uint32_t>(*table, buckets_at + 4 + 4 * k, false);
    // Only the third value may carry the end mark: set earlier it would hide the symbols behind
    // it, and left out the lookup would run past the table.
    EXPECT_EQ(value & 1, k == 2 ? 1u : 0u) << k;
    EXPECT_EQ(value | 1, gnu_hash(symbols[k + 1]->name().c_str()) | 1);
  }
}

TEST(GnuHashWriter, NoHashedSymbolGivesHeaderBloomAndEmptyBuckets) {
  Binary::symbols_t symbols = make_symbols({"", "x"});
  // A symndx equal to the symbol count is valid and means nothing is hashed, so the table ends
  // after its buckets.
  Result<std::vector<uint8_t>> table = build_gnu_hash<ELF32>(symbols, 2, {4, 2, 5}, false);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 16u + 2 * 4 + 4 * 4);
  for (size_t i = 16; i < table->size(); ++i) {
    EXPECT_EQ((*table)[i], 0) << i;
  }
}

TEST(GnuHashWriter, AnEmptyOldTableWithOnlyUndefinedSymbolsStaysEmpty) {
  // As a linker writes it for a program that defines nothing: symndx 1, one empty bucket.
  Binary::symbols_t symbols = make_symbols({"", "puts", "__libc_start_main"});
  symbols[1]->set_shndx(0);
  symbols[2]->set_shndx(0);
  // The last field of the shape is true for an old table that hashed nothing. The undefined
  // symbols then stay out, although they lie at or after symndx.
  Result<std::vector<uint8_t>> table = build_gnu_hash<ELF64>(symbols, 1, {1, 1, 0, true}, false);
  ASSERT_TRUE(table);
  // Four header words, one zero bloom word and one empty bucket: 16 + 8 + 4 = 28 bytes. The zero
  // bloom word already turns every lookup away.
  EXPECT_EQ(*table, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,  //
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A canonical PLT address must be found: such a symbol is hashed.
  symbols[1]->set_value(0x401040);
  table = build_gnu_hash<ELF64>(symbols, 1, {1, 1, 0, true}, false);
  ASSERT_TRUE(table);
  // Two chain values are added although just one symbol got an address: the chain covers both
  // symbols from symndx on.
  EXPECT_EQ(table->size(), 28u + 2 * 4);
  // An old table that did hash undefined symbols hashes them again.
  symbols[1]->set_value(0);
  table = build_gnu_hash<ELF64>(symbols, 1, {1, 1, 0, false}, false);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 28u + 2 * 4);
}

TEST(GnuHashWriter, ShapesThatCannotBeRebuiltAreRefused) {
  struct Case {
    GnuHashShape shape;
    uint32_t symndx;
  };
  // In turn: no buckets, which would leave nothing to take the hash modulo; no bloom words; and a
  // symndx of 9 where there are only two symbols.
  for (const Case& c : {Case{{0, 1, 5}, 1}, Case{{1, 0, 5}, 1}, Case{{1, 1, 5}, 9}}) {
    Binary::symbols_t symbols = make_symbols({"", "a"});
    Result<std::vector<uint8_t>> table = build_gnu_hash<ELF64>(symbols, c.symndx, c.shape, false);
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), ErrorCode::BUILD_FAILED);
  }
}

// The loader's lookup, over words of `width` bytes.
int64_t sysv_lookup(const std::vector<uint8_t>& table, const Binary::symbols_t& symbols, const std::string& name,
                    bool be, uint64_t width = 4) {
  // Both branches widen to 64 bits, so the lookup below can ignore the word size.
  const auto word = [&](uint64_t index) {
    return width == 8 ? word_at<uint64_t>(table, 8 * index, be) : word_at<uint32_t>(table, 4 * index, be);
  };
  const uint64_t nbucket = word(0);
  const uint64_t nchain = word(1);
  // Two count words come first, then the buckets, then one chain word per symbol.
  uint64_t i = word(2 + elf_hash(name.c_str()) % nbucket);
  // Index 0 ends a chain. The step limit stops the search if a wrongly built chain loops, since a
  // sound one cannot have more links than nchain.
  for (uint64_t steps = 0; i != 0 && steps <= nchain; ++steps) {
    if (symbols[i]->name() == name) {
      return static_cast<int64_t>(i);
    }
    // Chain words run parallel to the whole symbol table, so the index is used as it is, without
    // the symndx offset of the GNU table.
    i = word(2 + nbucket + i);
  }
  return -1;
}

// Every word is 4 bytes, or 8 for 64-bit s390 and Alpha.
TEST(SysvHashWriter, EveryGlobalSymbolIsFoundInBothByteOrdersAndWordSizes) {
  for (const uint64_t width : {uint64_t{4}, uint64_t{8}}) {
    for (const bool be : {false, true}) {
      Binary::symbols_t symbols = make_symbols(NAMES);
      Result<std::vector<uint8_t>> table = build_sysv_hash(symbols, 3, static_cast<uint32_t>(NAMES.size()), be, width);
      ASSERT_TRUE(table);
      // Two counts, three buckets and fourteen chain words make 19 words: 76 bytes at width 4, 152
      // at width 8.
      ASSERT_EQ(table->size(), width * (2 + 3 + NAMES.size()));
      const uint64_t nbucket = width == 8 ? word_at<uint64_t>(*table, 0, be) : word_at<uint32_t>(*table, 0, be);
      const uint64_t nchain = width == 8 ? word_at<uint64_t>(*table, 8, be) : word_at<uint32_t>(*table, 4, be);
      EXPECT_EQ(nbucket, 3u);
      EXPECT_EQ(nchain, NAMES.size());
      for (size_t i = 1; i < NAMES.size(); ++i) {
        // The expected index is the position in NAMES, so this also shows that building the table
        // leaves the symbols where they were.
        EXPECT_EQ(sysv_lookup(*table, symbols, NAMES[i], be, width), static_cast<int64_t>(i))
            << NAMES[i] << " " << be << " " << width;
      }
    }
  }
}

TEST(SysvHashWriter, OneBucketChainsInAscendingIndexOrderWithoutLocals) {
  Binary::symbols_t symbols = make_symbols({"", "a", "section", "b", "c"});
  symbols[2]->set_binding(SymbolBinding::LOCAL);
  Result<std::vector<uint8_t>> table = build_sysv_hash(symbols, 1, 5, false);
  ASSERT_TRUE(table);
  // After the counts 1 and 5, the bucket points to symbol 1. Its chain goes 1, 3, 4 and ends with
  // 0; the words of the null symbol and of the local symbol 2 stay 0, as no chain reaches them.
  const std::vector<uint32_t> expected = {1, 5, 1, 0, 3, 0, 4, 0};
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(word_at<uint32_t>(*table, 4 * k, false), expected[k]) << k;
  }
}

// The words worked out beside the sizing (on a thread of their own from 4096 symbols on) give
// the table built at once, and are used only while the symbols keep their order.
TEST(SysvHashWriter, WordsWorkedOutBesideServeOnlyTheOrderTheyWereMadeFor) {
  // The two counts lie on either side of the 4096 limit; 14 is just NAMES, so no names are added
  // for it.
  for (const size_t count : {size_t{14}, size_t{5000}}) {
    std::vector<std::string> names = NAMES;
    for (size_t i = names.size(); i < count; ++i) {
      names.push_back("symbol_" + std::to_string(i));
    }
    Binary::symbols_t symbols = make_symbols(names);
    const auto nchain = static_cast<uint32_t>(symbols.size());
    const Result<std::vector<uint8_t>> at_once = build_sysv_hash(symbols, 37, nchain, true);
    ASSERT_TRUE(at_once);
    SysvHashBeside beside(symbols, 37, nchain);
    // Has to come before the words are asked for, since with 5000 symbols they are worked out on
    // another thread.
    beside.finish();
    SysvHashWords* words = beside.words_for(symbols);
    ASSERT_NE(words, nullptr) << count;
    const Result<std::vector<uint8_t>> prepared = build_sysv_hash(symbols, 37, nchain, true, 4, words);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, *at_once) << count;

    // The swap keeps the count and the set of names the same, so only a check of the order itself
    // can notice it.
    std::swap(symbols[1], symbols[2]);
    EXPECT_EQ(beside.words_for(symbols), nullptr) << "a new order needs new words";
    Binary::symbols_t fewer = make_symbols({"", "a"});
    EXPECT_EQ(beside.words_for(fewer), nullptr);
  }
}

TEST(SysvHashWriter, ZeroBucketsOrTooFewChainsAreRefused) {
  Binary::symbols_t symbols = make_symbols({"", "a", "b"});
  // Without buckets a hash has no place to go, and with two chain words for three symbols the last
  // one would have no slot.
  EXPECT_EQ(build_sysv_hash(symbols, 0, 3, false).error(), ErrorCode::BUILD_FAILED);
  EXPECT_EQ(build_sysv_hash(symbols, 1, 2, false).error(), ErrorCode::BUILD_FAILED);
}

}  // namespace
}  // namespace morv
