#pragma once
// The owner of the bytes of the file being edited, and of the nodes that tie
// sections and segments to ranges of those bytes.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/result.hpp"

namespace morv {

class BinaryStream;

enum class DataNodeKind : uint8_t {
  NODE_SECTION = 0,
  NODE_SEGMENT = 1,
};

// One registered range of the handler's bytes. A node is identified by its
// (offset, size, kind) triple; its owner moves it through its own setters.
class DataNode {
 public:
  DataNode() = default;
  DataNode(uint64_t offset, uint64_t size, DataNodeKind kind)
      : size_(size), offset_(offset), kind_(kind) {}

  uint64_t size() const { return size_; }
  uint64_t offset() const { return offset_; }
  DataNodeKind kind() const { return kind_; }
  void set_size(uint64_t size) { size_ = size; }
  void set_offset(uint64_t offset) { offset_ = offset; }

  bool operator==(const DataNode& other) const {
    return this == &other || (kind_ == other.kind_ && size_ == other.size_ && offset_ == other.offset_);
  }

 private:
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
  DataNodeKind kind_ = DataNodeKind::NODE_SECTION;
};

class DataHandler {
 public:
  // Holes and reserves refuse an offset + size beyond 2^31 bytes.
  static constexpr uint64_t MAX_END = 0x80000000;

  DataHandler() = default;
  explicit DataHandler(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit DataHandler(ByteBuffer bytes) : bytes_(std::move(bytes)) {}
  DataHandler(const DataHandler&) = delete;
  DataHandler& operator=(const DataHandler&) = delete;

  // Takes the bytes of the parser's stream over. A vector or file stream is then
  // replaced by a DataHandlerStream over the handler, at the old position.
  static Result<std::unique_ptr<DataHandler>> from_stream(std::unique_ptr<BinaryStream>& stream);

  DataNode& create_node(uint64_t offset, uint64_t size, DataNodeKind kind);
  DataNode& add_node(const DataNode& node);
  // The first node created with this triple; LOOKUP_FAILED when none.
  Result<DataNode*> get_node(uint64_t offset, uint64_t size, DataNodeKind kind);
  void remove_node(uint64_t offset, uint64_t size, DataNodeKind kind);

  // Inserts size zero bytes at offset (padding the bytes with zeros up to offset first when
  // they are shorter). Nodes are not moved: their owners move them.
  Status make_hole(uint64_t offset, uint64_t size);
  // Grows the bytes with zeros to offset + size when they are shorter.
  Status reserve(uint64_t offset, uint64_t size);

  // The bytes, read and written in place. A mapped file stays mapped: writes go to
  // private pages, never to the file.
  std::span<uint8_t> bytes() { return bytes_.span(); }
  std::span<const uint8_t> bytes() const { return bytes_.span(); }
  // The bytes as a vector. A mapped file is copied into memory first, which makes
  // every earlier pointer into the bytes invalid.
  std::vector<uint8_t>& content() { return bytes_.vector(); }
  const std::vector<uint8_t>& content() const { return bytes_.vector(); }
  // Copies a mapped file into memory (MALFORMED when there is not enough), so that
  // nothing is read from the file any more: done before a file is written.
  Status detach_from_file() { return bytes_.to_vector(); }
  bool is_mapped() const { return bytes_.is_mapped(); }
  bool maps_file(const std::string& path) const { return bytes_.maps_file(path); }
  // The buffer itself, for a save that copies unchanged ranges straight from the mapped file.
  ByteBuffer& buffer() { return bytes_; }
  const ByteBuffer& buffer() const { return bytes_; }
  uint64_t size() const { return bytes_.size(); }
  const std::vector<std::unique_ptr<DataNode>>& nodes() const { return nodes_; }

 private:
  // Mutable so that the read-only content() can still hand out a vector.
  mutable ByteBuffer bytes_;
  std::vector<std::unique_ptr<DataNode>> nodes_;
};

}  // namespace morv
