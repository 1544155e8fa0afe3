#include "elf/parser/parse_hash_tables.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/parser/parse_symbols.hpp"
#include "elf/parser/parser.hpp"
#include "elf/sysv_hash.hpp"

namespace morv {
namespace {

constexpr uint32_t SYSV_WORD_LIMIT = 1'000'000;
constexpr uint64_t HASH_VALUE_LIMIT = 999'999;

// Room for `count` words of `width` bytes, but never more than the stream still holds, so
// that a corrupt count costs no more memory than the file.
uint64_t reservable(const BinaryStream& stream, uint64_t count, uint64_t width) {
  const uint64_t left = stream.position() < stream.size() ? stream.size() - stream.position() : 0;
  return std::min(count, left / width);
}

// Reads `count` words in order; logs the index of the first one that cannot be read and stops
// there, leaving the position on it.
template <class Word, class Stored, class Log>
std::vector<Stored> read_words(BinaryStream& stream, uint64_t count, Log log_failure) {
  std::vector<Stored> words;
  words.reserve(reservable(stream, count, sizeof(Word)));
  for (uint64_t k = 0; k < count; ++k) {
    Result<Word> word = stream.read_value<Word>();
    if (!word) {
      log_failure(k);
      break;
    }
    words.push_back(static_cast<Stored>(*word));
  }
  return words;
}

template <class Word>
Result<Word> read_header_word(BinaryStream& stream, const char* message) {
  Result<Word> word = stream.read_value<Word>();
  if (!word) {
    log_error("{}", message);
  }
  return word;
}

// One hash value per dynamic symbol from symndx on; none when the symbols do not reach
// symndx or implausibly many are expected.
std::vector<uint32_t> read_gnu_hash_values(SymbolTablesContext& context, uint32_t symndx) {
  const uint64_t symbols = context.binary.dynamic_symbols().size();
  if (symbols < symndx) {
    log_error("GNU Hash, symndx corrupted");
    return {};
  }
  const uint64_t count = symbols - symndx;
  if (count > HASH_VALUE_LIMIT) {
    log_error("The number of hash entries seems too high ({:d})", count);
    return {};
  }
  return read_words<uint32_t, uint32_t>(context.stream, count,
                                        [](uint64_t k) { log_error("Can't read hash #{}", k); });
}

}  // namespace

namespace {

// Counts past the limit are read only up to it; a 64-bit count beyond 32 bits is such a count.
template <class Word>
Status read_sysv_words(SymbolTablesContext& context, uint64_t offset) {
  BinaryStream& stream = context.stream;
  stream.set_position(offset);
  Result<Word> nbucket = read_header_word<Word>(stream, "Can't read the number of buckets");
  if (!nbucket) {
    return ErrorCode::READ_FAILED;
  }
  Result<Word> nchain = read_header_word<Word>(stream, "Can't read the number of chains");
  if (!nchain) {
    return ErrorCode::READ_FAILED;
  }
  auto table = std::make_unique<SysvHash>();
  table->set_buckets(read_words<Word, uint32_t>(stream, std::min<uint64_t>(*nbucket, SYSV_WORD_LIMIT),
                                                 [](uint64_t k) { log_error("Can't read bucket #{}", k); }));
  table->set_chains(read_words<Word, uint32_t>(stream, std::min<uint64_t>(*nchain, SYSV_WORD_LIMIT),
                                                [](uint64_t k) { log_error("Can't read chain #{}", k); }));
  context.binary.set_sysv_hash(std::move(table));
  context.binary.parsed_sizes().sysv_hash_size = stream.position() - offset;
  return {};
}

}  // namespace

Status read_sysv_hash_table(SymbolTablesContext& context, uint64_t offset) {
  const Binary& binary = context.binary;
  return sysv_hash_word_size(binary.header().machine_type(), binary.elf_class()) == 8
             ? read_sysv_words<uint64_t>(context, offset)
             : read_sysv_words<uint32_t>(context, offset);
}

template <class ELF_T>
Status read_gnu_hash_table(SymbolTablesContext& context, uint64_t offset, bool with_dynamic_symbols) {
  using BloomWord = typename ELF_T::uint;
  BinaryStream& stream = context.stream;
  stream.set_position(offset);
  Result<uint32_t> nbuckets = read_header_word<uint32_t>(stream, "Can't read the number of buckets");
  Result<uint32_t> symndx = nbuckets ? read_header_word<uint32_t>(stream, "Can't read the symndx") : nbuckets;
  Result<uint32_t> maskwords = symndx ? read_header_word<uint32_t>(stream, "Can't read the maskwords") : symndx;
  Result<uint32_t> shift2 = maskwords ? read_header_word<uint32_t>(stream, "Can't read the shift2") : maskwords;
  if (!shift2) {
    return ErrorCode::READ_FAILED;
  }
  auto table = std::make_unique<GnuHash>();
  table->set_word_size(sizeof(BloomWord) * 8);
  table->set_symbol_index(*symndx);
  table->set_shift2(*shift2);
  if ((*maskwords & (*maskwords - 1)) != 0) {
    log_warn("maskwords is not a power of 2");
  }
  // Every word the table claims is read, up to the end of the file: large libraries have more
  // bloom words and buckets than a fixed cap would allow, and a capped array would make the
  // next one start inside it.
  table->set_bloom_filters(read_words<BloomWord, uint64_t>(
      stream, *maskwords, [](uint64_t k) { log_error("Can't read maskwords #{:d}", k); }));
  table->set_buckets(read_words<uint32_t, uint32_t>(stream, *nbuckets,
                                                     [](uint64_t k) { log_error("Can't read bucket #{}", k); }));
  if (with_dynamic_symbols) {
    table->set_hash_values(read_gnu_hash_values(context, *symndx));
  }
  context.binary.set_gnu_hash(std::move(table));
  context.binary.parsed_sizes().gnu_hash_size = stream.position() - offset;
  return {};
}

template Status read_gnu_hash_table<ELF32>(SymbolTablesContext&, uint64_t, bool);
template Status read_gnu_hash_table<ELF64>(SymbolTablesContext&, uint64_t, bool);

Status Parser::parse_sysv_hash_table(uint64_t offset) {
  SymbolTablesContext context{*binary_, *stream_, section_index_, names_, nullptr};
  return read_sysv_hash_table(context, offset);
}

template <class ELF_T>
Status Parser::parse_gnu_hash_table(uint64_t offset) {
  SymbolTablesContext context{*binary_, *stream_, section_index_, names_, nullptr};
  return read_gnu_hash_table<ELF_T>(context, offset, config_.with_dynamic_symbols);
}

template Status Parser::parse_gnu_hash_table<ELF32>(uint64_t);
template Status Parser::parse_gnu_hash_table<ELF64>(uint64_t);

}  // namespace morv
