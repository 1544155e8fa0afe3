#include "elf/data_handler.hpp"

#include <algorithm>
#include <new>

#include "core/bounds.hpp"
#include "core/logger.hpp"

namespace morv {
namespace {

// Grows bytes with zeros to end; false when the memory cannot be had.
bool grow_to(std::vector<uint8_t>& bytes, uint64_t end) {
  if (bytes.size() >= end) {
    return true;
  }
  try {
    bytes.resize(end, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// offset + size may reach the limit but not pass it; no sum can wrap.
bool within_limit(uint64_t offset, uint64_t size) {
  return range_in_bounds(offset, size, DataHandler::MAX_END);
}

}  // namespace

DataNode& DataHandler::create_node(uint64_t offset, uint64_t size, DataNodeKind kind) {
  nodes_.push_back(std::make_unique<DataNode>(offset, size, kind));
  return *nodes_.back();
}

DataNode& DataHandler::add_node(const DataNode& node) {
  nodes_.push_back(std::make_unique<DataNode>(node));
  return *nodes_.back();
}

Result<DataNode*> DataHandler::get_node(uint64_t offset, uint64_t size, DataNodeKind kind) {
  const DataNode wanted(offset, size, kind);
  const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                               [&](const std::unique_ptr<DataNode>& node) { return *node == wanted; });
  if (it == nodes_.end()) {
    return ErrorCode::LOOKUP_FAILED;
  }
  return it->get();
}

void DataHandler::remove_node(uint64_t offset, uint64_t size, DataNodeKind kind) {
  const DataNode wanted(offset, size, kind);
  const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                               [&](const std::unique_ptr<DataNode>& node) { return *node == wanted; });
  if (it == nodes_.end()) {
    log_error("Unable to find the node");
    return;
  }
  nodes_.erase(it);
}

Status DataHandler::make_hole(uint64_t offset, uint64_t size) {
  if (!within_limit(offset, size)) {
    return ErrorCode::MALFORMED;
  }
  // One allocation of the final length, so that the insertion never reallocates.
  const uint64_t grown = std::max<uint64_t>(bytes_.size(), offset + size);
  try {
    bytes_.reserve(grown + size);
  } catch (const std::bad_alloc&) {
    return ErrorCode::MALFORMED;
  }
  bytes_.resize(grown, 0);
  bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), size, 0);
  return {};
}

Status DataHandler::reserve(uint64_t offset, uint64_t size) {
  if (!within_limit(offset, size)) {
    return ErrorCode::MALFORMED;
  }
  if (!grow_to(bytes_, offset + size)) {
    return ErrorCode::MALFORMED;
  }
  return {};
}

}  // namespace morv
