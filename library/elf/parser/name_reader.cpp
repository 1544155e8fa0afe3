#include "elf/parser/name_reader.hpp"

#include <algorithm>
#include <limits>

#include "core/logger.hpp"

namespace morv {
namespace {

// Small files still get enough budget for their section names and symbol names.
constexpr uint64_t MIN_BUDGET = uint64_t{1} << 20;
constexpr uint64_t FILE_SIZE_FACTOR = 4;

}  // namespace

uint64_t NameReader::budget_for(uint64_t file_size) {
  if (file_size > (std::numeric_limits<uint64_t>::max() - MIN_BUDGET) / FILE_SIZE_FACTOR) {
    return std::numeric_limits<uint64_t>::max();
  }
  return FILE_SIZE_FACTOR * file_size + MIN_BUDGET;
}

Result<std::string> NameReader::read(const BinaryStream& stream, const StringTable& table,
                                     uint64_t index) {
  const uint64_t n = stream.size();
  if (table.offset >= n || index >= table.size) {
    return std::string();
  }
  const uint64_t end = table.size > n - table.offset ? n : table.offset + table.size;
  // index < table.size and offset + index < end <= n, so neither sum wraps.
  if (index >= end - table.offset) {
    return std::string();
  }
  const uint64_t start = table.offset + index;
  return read_at(stream, start, end - start);
}

Result<std::string> NameReader::read_at(const BinaryStream& stream, uint64_t offset,
                                        uint64_t max_length) {
  const uint64_t n = stream.size();
  if (offset >= n || max_length == 0) {
    return std::string();
  }
  // What the text could be at most, before the budget: max_length - 1 bytes, and never the
  // stream's last byte.
  const uint64_t window = std::min(max_length - 1, n - offset - 1);
  if (window == 0) {
    return std::string();
  }
  const uint64_t allowed = std::min(window, remaining_);
  Result<std::string> text = allowed == 0 ? Result<std::string>(std::string())
                                          : stream.peek_cstring_at(offset, allowed + 1);
  if (!text) {
    return text;
  }
  // A text that filled the whole remaining budget while the window went on may have been cut
  // by the budget: it and every later name come back empty.
  if (allowed < window && text->size() == allowed) {
    remaining_ = 0;
    if (!warned_) {
      warned_ = true;
      log_warn("The names of this file add up to more bytes than it can hold; the names read from now on are left empty");
    }
    return std::string();
  }
  remaining_ -= std::min<uint64_t>(remaining_, text->size() + 1);
  return text;
}

}  // namespace morv
