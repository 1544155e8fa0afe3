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

bool NameReader::name_span(const BinaryStream& stream, const StringTable& table, uint64_t index, uint64_t& start,
                           uint64_t& max_length) {
  const uint64_t n = stream.size();
  if (table.offset >= n || index >= table.size) {
    return false;
  }
  const uint64_t end = table.size > n - table.offset ? n : table.offset + table.size;
  // index < table.size and offset + index < end <= n, so neither sum wraps.
  if (index >= end - table.offset) {
    return false;
  }
  start = table.offset + index;
  max_length = end - start;
  return true;
}

Result<std::string> NameReader::read(const BinaryStream& stream, const StringTable& table,
                                     uint64_t index) {
  uint64_t start = 0;
  uint64_t max_length = 0;
  if (!name_span(stream, table, index, start, max_length)) {
    return std::string();
  }
  return read_at(stream, start, max_length);
}

Result<std::string> NameReader::read_quietly(const BinaryStream& stream, const StringTable& table, uint64_t index,
                                             uint64_t& taken) const {
  uint64_t start = 0;
  uint64_t max_length = 0;
  if (!name_span(stream, table, index, start, max_length)) {
    return std::string();
  }
  Text text = text_at(stream, start, max_length, remaining_);
  if (text.cut) {
    return ErrorCode::READ_FAILED;
  }
  taken += text.cost;
  return std::move(text.text);
}

NameReader::Text NameReader::text_at(const BinaryStream& stream, uint64_t offset, uint64_t max_length,
                                     uint64_t budget) {
  const uint64_t n = stream.size();
  if (offset >= n || max_length == 0) {
    return {std::string()};
  }
  // What the text could be at most, before the budget: max_length - 1 bytes, and never the
  // stream's last byte.
  const uint64_t window = std::min(max_length - 1, n - offset - 1);
  if (window == 0) {
    return {std::string()};
  }
  const uint64_t allowed = std::min(window, budget);
  Text read{allowed == 0 ? Result<std::string>(std::string()) : stream.peek_cstring_at(offset, allowed + 1)};
  if (read.text) {
    // A text that filled the whole budget while the window went on may have been cut by it.
    read.cut = allowed < window && read.text->size() == allowed;
    read.cost = read.text->size() + 1;
  }
  return read;
}

Result<std::string> NameReader::read_at(const BinaryStream& stream, uint64_t offset,
                                        uint64_t max_length) {
  Text read = text_at(stream, offset, max_length, remaining_);
  // A cut text and every later name come back empty.
  if (read.cut) {
    remaining_ = 0;
    if (!warned_) {
      warned_ = true;
      log_warn("The names of this file add up to more bytes than it can hold; the names read from now on are left empty");
    }
    return std::string();
  }
  remaining_ -= std::min(remaining_, read.cost);
  return std::move(read.text);
}

}  // namespace morv
