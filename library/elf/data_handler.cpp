/*
 * Turns the parser's input stream into an owned byte buffer and keeps a list of nodes that mark
 * ranges of it. The kind of stream decides whether its bytes are moved out, copied or read in, and
 * whether the caller's stream is swapped for one over the new handler. Nodes and bytes are changed
 * independently: making a hole or growing the buffer leaves the node list as it was.
 */
#include "elf/data_handler.hpp"

#include <algorithm>
#include <new>

#include "core/binary_stream.hpp"
#include "core/bounds.hpp"
#include "core/logger.hpp"
#include "elf/data_handler_stream.hpp"

namespace morv {
namespace {

// offset + size may reach the limit but not pass it; no sum can wrap.
bool within_limit(uint64_t offset, uint64_t size) {
  // An offset of 0x7fffffff with size 1 ends exactly at 0x80000000 and passes; size 2 is refused.
  return range_in_bounds(offset, size, DataHandler::MAX_END);
}

// Puts a stream over the handler in place of the caller's, at the same position.
void replace_stream(std::unique_ptr<BinaryStream>& stream, DataHandler& handler) {
  // Read before the assignment below, which destroys the old stream.
  const uint64_t position = stream->position();
  stream = std::make_unique<DataHandlerStream>(handler);
  stream->set_position(position);
}

// Copies the span, so the caller's stream stays as it is and does not see later edits to the
// handler. A null start gives an empty handler, and a failed allocation is returned as
// READ_FAILED.
Result<std::unique_ptr<DataHandler>> from_span(const SpanStream& span) {
  const uint8_t* start = span.start_ptr();
  try {
    if (start == nullptr) {
      return std::make_unique<DataHandler>();
    }
    return std::make_unique<DataHandler>(std::vector<uint8_t>(start, start + span.size()));
  } catch (const std::bad_alloc&) {
    return ErrorCode::READ_FAILED;
  }
}

constexpr uint32_t UNIMPLEMENTED_STREAM_KIND = 2;

}  // namespace

Result<std::unique_ptr<DataHandler>> DataHandler::from_stream(std::unique_ptr<BinaryStream>& stream) {
  if (stream == nullptr) {
    log_error("Unknown stream for Handler");
    return ErrorCode::UNSUPPORTED;
  }
  // The kind tells which stream it is; the cast confirms it before the bytes are taken.
  if (auto* vector = dynamic_cast<VectorStream*>(stream.get());
      vector != nullptr && stream->kind() == StreamKind::STREAM_VECTOR) {
    // The buffer leaves the stream here, so the stream has to be replaced. After that, the vector
    // pointer refers to a destroyed object.
    auto handler = std::make_unique<DataHandler>(vector->take_buffer());
    replace_stream(stream, *handler);
    return handler;
  }
  if (auto* span = dynamic_cast<SpanStream*>(stream.get());
      span != nullptr && stream->kind() == StreamKind::STREAM_SPAN) {
    return from_span(*span);
  }
  if (auto* file = dynamic_cast<FileStream*>(stream.get());
      file != nullptr && stream->kind() == StreamKind::STREAM_FILE) {
    Result<std::vector<uint8_t>> bytes = file->read_all();
    if (!bytes) {
      return bytes.error();
    }
    auto handler = std::make_unique<DataHandler>(std::move(bytes).value());
    replace_stream(stream, *handler);
    return handler;
  }
  if (static_cast<uint32_t>(stream->kind()) == UNIMPLEMENTED_STREAM_KIND) {
    return ErrorCode::UNIMPLEMENTED;
  }
  log_error("Unknown stream for Handler");
  return ErrorCode::UNSUPPORTED;
}

DataNode& DataHandler::create_node(uint64_t offset, uint64_t size, DataNodeKind kind) {
  // Each node has its own allocation, so the returned reference survives growth of the list and
  // ends only when the node is removed. Equal triples are not refused.
  nodes_.push_back(std::make_unique<DataNode>(offset, size, kind));
  return *nodes_.back();
}

DataNode& DataHandler::add_node(const DataNode& node) {
  nodes_.push_back(std::make_unique<DataNode>(node));
  return *nodes_.back();
}

Result<DataNode*> DataHandler::get_node(uint64_t offset, uint64_t size, DataNodeKind kind) {
  const DataNode wanted(offset, size, kind);
  // Compares the nodes' present values: a node moved through its setters is found under its new
  // offset, not the one it was created with.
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
  // Destroys only the first match, and with it every pointer or reference to that node; an equal
  // second node stays.
  nodes_.erase(it);
}

Status DataHandler::make_hole(uint64_t offset, uint64_t size) {
  if (!within_limit(offset, size)) {
    return ErrorCode::MALFORMED;
  }
  return bytes_.insert_zeros(offset, size);
}

Status DataHandler::reserve(uint64_t offset, uint64_t size) {
  if (!within_limit(offset, size)) {
    return ErrorCode::MALFORMED;
  }
  // The sum cannot wrap, because the limit check above has passed.
  return bytes_.grow(offset + size);
}

}  // namespace morv
