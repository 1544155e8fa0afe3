/*
 * Turns the bytes of a version resource into a VersionResource by reading nested blocks, each
 * opening with a three-field header and a key. The root comes first, then the fixed information,
 * then up to two child blocks, each copied out so that its parser stays within it. The child's key
 * picks the string or the var parser, which loop over their nested blocks on one shared stream,
 * whose position tells each step where to go on. A bad root header or key fails the parse, while
 * trouble in the fixed information or the children is logged and the rest is kept.
 */
#include "other_formats/pe/version_resource_parser.hpp"

#include <string>
#include <vector>

#include "core/logger.hpp"
#include "core/text.hpp"

namespace morv::pe {
namespace {

// Every block starts with wLength, wValueLength and wType.
struct BlockHeader {
  uint16_t length = 0;
  uint16_t value_length = 0;
  uint16_t type = 0;
};

// wType is 0 (binary) or 1 (text); anything else is not a version block.
constexpr uint16_t kMaxBlockType = 1;
constexpr size_t kFixedFileInfoFields = 13;

// Reads the three fields in file order through pointers to them. A stream that ends after 4 bytes
// gives the error of the third read, not a half-filled header.
Result<BlockHeader> read_block_header(BinaryStream& stream) {
  BlockHeader header;
  for (uint16_t* field : {&header.length, &header.value_length, &header.type}) {
    Result<uint16_t> value = stream.read_value<uint16_t>();
    if (!value) {
      return value.error();
    }
    *field = *value;
  }
  return header;
}

bool key_is(const std::u16string& key, const char* expected) { return u16_to_utf8(key, false) == expected; }

// The key of the block at the position, or nothing when its wType cannot be read or is not
// a version block's.
std::u16string block_key(BinaryStream& stream) {
  const uint64_t start = stream.position();
  stream.read_value<uint16_t>();
  stream.read_value<uint16_t>();
  Result<uint16_t> type = stream.read_value<uint16_t>();
  std::u16string key;
  if (type && *type <= kMaxBlockType) {
    Result<std::u16string> read = stream.read_u16string();
    if (read) {
      key = std::move(*read);
    }
  }
  // The position goes back to the start of the block, since up to two key tests and then the
  // block's parser read the same header.
  stream.set_position(start);
  return key;
}

// The header and key of a StringFileInfo or VarFileInfo block, checked against `expected`
// and stored; the position is then at the first child.
template <class Info>
Status read_info_header(BinaryStream& stream, const char* expected, Info& info) {
  Result<BlockHeader> header = read_block_header(stream);
  if (!header) {
    return header.error();
  }
  if (header->type > kMaxBlockType) {
    return ErrorCode::MALFORMED;
  }
  Result<std::u16string> key = stream.read_u16string();
  if (!key) {
    return key.error();
  }
  if (!key_is(*key, expected)) {
    return ErrorCode::MALFORMED;
  }
  // Type and key are stored only after the key has matched, so a refused block leaves `info`
  // untouched.
  info.set_type(header->type);
  info.set_key(std::move(*key));
  stream.align_to(4);
  return {};
}

// One child block of the root, read over its own bytes.
void parse_child_block(const std::vector<uint8_t>& block, VersionResource& resource, const char* failure) {
  SpanStream stream(block.data(), block.size());
  if (is_var_file_info(stream)) {
    if (Result<VarFileInfo> info = parse_var_file_info(stream)) {
      resource.set_var_file_info(std::move(*info));
      return;
    }
  } else if (is_string_file_info(stream)) {
    if (Result<StringFileInfo> info = parse_string_file_info(stream)) {
      resource.set_string_file_info(std::move(*info));
      return;
    }
  }
  // Reached by an unknown key as well as by a parser's failure; the resource then keeps what it
  // held before.
  log_warn("{}", failure);
}

}  // namespace

Result<VersionResource> parse_version_resource(const ResourceNodeData& node) {
  const std::vector<uint8_t>& content = node.content();
  if (content.empty()) {
    return ErrorCode::MALFORMED;
  }
  SpanStream stream(content.data(), content.size());
  return parse_version_resource(stream);
}

Result<VersionResource> parse_version_resource(BinaryStream& stream) {
  VersionResource resource;
  Result<BlockHeader> header = read_block_header(stream);
  if (!header) {
    return header.error();
  }
  if (header->type > kMaxBlockType) {
    log_warn("VS_VERSIONINFO.wType should be 0 or 1. Got: {}", header->type);
    return ErrorCode::MALFORMED;
  }
  Result<std::u16string> key = stream.read_u16string();
  if (!key) {
    return key.error();
  }
  if (!key_is(*key, "VS_VERSION_INFO")) {
    log_warn("VS_VERSIONINFO.szKey should be 'VS_VERSION_INFO'. Got: {}", u16_to_utf8(*key, false));
    return ErrorCode::MALFORMED;
  }
  stream.align_to(4);
  if (header->value_length != 0) {
    std::vector<uint8_t> value;
    // A failed read ends the parse here, because the children can only be found behind the value.
    if (Status read = stream.read_data(value, header->value_length); !read) {
      return read.error();
    }
    // The value gets its own stream, so a wValueLength below 52 (13 fields of 4 bytes) makes the
    // fixed parse fail rather than run on into the children. Bytes above 52 are ignored, and the
    // outer position is already behind them.
    SpanStream fixed(value.data(), value.size());
    if (!parse_fixed_file_info(fixed, resource)) {
      log_warn("Failed to parse the 'VS_FIXEDFILEINFO' structure");
    }
  }
  stream.align_to(4);
  resource.set_type(header->type);
  resource.set_key(std::move(*key));
  if (!parse_version_children(stream, resource)) {
    log_warn("Failed to parse 'VS_VERSIONINFO' children");
  }
  return resource;
}

Status parse_fixed_file_info(BinaryStream& stream, VersionResource& resource) {
  uint32_t fields[kFixedFileInfoFields] = {};
  for (size_t i = 0; i < kFixedFileInfoFields; ++i) {
    Result<uint32_t> value = stream.read_value<uint32_t>();
    if (!value) {
      return ErrorCode::READ_FAILED;
    }
    fields[i] = *value;
    // A wrong signature is only logged; the fields are stored all the same.
    if (i == 0 && *value != FixedFileInfo::SIGNATURE) {
      log_warn("VS_FIXEDFILEINFO.dwSignature: expecting 0x{:08x}, got: 0x{:08x}", FixedFileInfo::SIGNATURE, *value);
    }
  }
  FixedFileInfo info;
  // The order must match the read order above: fields[2] goes to dwFileVersionMS. Nothing reaches
  // the resource until all 13 reads have worked.
  uint32_t* const slots[kFixedFileInfoFields] = {
      &info.dwSignature,     &info.dwStrucVersion, &info.dwFileVersionMS,    &info.dwFileVersionLS,
      &info.dwProductVersionMS, &info.dwProductVersionLS, &info.dwFileFlagsMask, &info.dwFileFlags,
      &info.dwFileOS,        &info.dwFileType,     &info.dwFileSubtype,      &info.dwFileDateMS,
      &info.dwFileDateLS};
  for (size_t i = 0; i < kFixedFileInfoFields; ++i) {
    *slots[i] = fields[i];
  }
  resource.set_fixed_file_info(info);
  return {};
}

// Exactly two child blocks are tried; a third is never read.
Status parse_version_children(BinaryStream& stream, VersionResource& resource) {
  for (const char* failure : {"Failed to parse the first child", "Failed to parse the second child"}) {
    stream.align_to(4);
    // Peeking leaves wLength in place, so the block read next includes its own header. When the
    // data ends after a single child, the second peek fails; the caller logs that and still
    // returns the resource.
    Result<uint16_t> length = stream.peek_value<uint16_t>(stream.position());
    if (!length) {
      return ErrorCode::READ_FAILED;
    }
    std::vector<uint8_t> block;
    if (Status read = stream.read_data(block, *length); !read) {
      return read.error();
    }
    parse_child_block(block, resource, failure);
  }
  return {};
}

bool is_var_file_info(BinaryStream& stream) { return key_is(block_key(stream), "VarFileInfo"); }

bool is_string_file_info(BinaryStream& stream) { return key_is(block_key(stream), "StringFileInfo"); }

Result<StringFileInfo> parse_string_file_info(BinaryStream& stream) {
  StringFileInfo info;
  if (Status header = read_info_header(stream, "StringFileInfo", info); !header) {
    return header.error();
  }
  // Each table read consumes at least its header, so the loop moves on.
  while (stream.position() < stream.size()) {
    Result<VersionStringTable> table = parse_version_string_table(stream);
    // A failed table ends the loop, but the tables before it are kept and the call still succeeds.
    if (!table) {
      log_warn("Can't parse StringFileInfo.Children[{}]", info.tables().size());
      break;
    }
    info.add_table(std::move(*table));
  }
  return info;
}

// The table's own wLength is no bound: its strings run to the end of the StringFileInfo.
Result<VersionStringTable> parse_version_string_table(BinaryStream& stream) {
  Result<BlockHeader> header = read_block_header(stream);
  if (!header) {
    return header.error();
  }
  if (header->type > kMaxBlockType) {
    return ErrorCode::MALFORMED;
  }
  Result<std::u16string> key = stream.read_u16string();
  if (!key) {
    return key.error();
  }
  VersionStringTable table;
  table.set_type(header->type);
  table.set_key(std::move(*key));
  while (stream.position() < stream.size()) {
    stream.align_to(4);
    Result<VersionString> entry = parse_version_string(stream);
    // No error is passed on: a string that fails ends the table, which is returned with the
    // entries before it, even if there are none.
    if (!entry) {
      break;
    }
    table.add_entry(std::move(*entry));
  }
  return table;
}

// The value's length comes from its NUL, not from wValueLength. A wLength of 0 fails with
// the position behind that field, where the enclosing loops go on from.
Result<VersionString> parse_version_string(BinaryStream& stream) {
  const uint64_t start = stream.position();
  Result<uint16_t> length = stream.read_value<uint16_t>();
  if (!length || *length == 0) {
    return ErrorCode::READ_FAILED;
  }
  Result<uint16_t> value_length = stream.read_value<uint16_t>();
  Result<uint16_t> type = value_length ? stream.read_value<uint16_t>() : value_length;
  if (!type) {
    return ErrorCode::READ_FAILED;
  }
  if (*type > kMaxBlockType) {
    return ErrorCode::MALFORMED;
  }
  Result<std::u16string> key = stream.read_u16string();
  if (!key) {
    return key.error();
  }
  VersionString entry;
  entry.key = std::move(*key);
  const uint64_t end = start + *length;
  // Room is tested twice because the alignment can itself pass the end. With start 40 and wLength
  // 27 the end is 67: a key that stops at 66 passes the first test, the alignment moves to 68, and
  // the value stays empty.
  if (stream.position() < end) {
    stream.align_to(4);
    if (stream.position() < end) {
      if (Result<std::u16string> value = stream.read_u16string()) {
        entry.value = std::move(*value);
        // The next string is sought at the end given by wLength, wherever the value's NUL was
        // found. Only a value that was read moves the position there.
        stream.set_position(end);
      }
    }
  }
  return entry;
}

Result<VarFileInfo> parse_var_file_info(BinaryStream& stream) {
  VarFileInfo info;
  if (Status header = read_info_header(stream, "VarFileInfo", info); !header) {
    return header.error();
  }
  // A var moves the position to its start plus a wLength of at least 1, and the alignment
  // before the next one moves it on to the next multiple of 4.
  while (stream.position() < stream.size()) {
    stream.align_to(4);
    Result<VersionVar> var = parse_version_var(stream);
    if (!var) {
      log_warn("Can't parse resource var #{}", info.vars().size());
      break;
    }
    info.add_var(std::move(*var));
  }
  return info;
}

Result<VersionVar> parse_version_var(BinaryStream& stream) {
  const uint64_t start = stream.position();
  Result<BlockHeader> header = read_block_header(stream);
  if (!header) {
    return header.error();
  }
  // A zero length would set the position back to the start of this var, and the caller's loop,
  // already aligned there, would read it again without end.
  if (header->length == 0) {
    return ErrorCode::READ_FAILED;
  }
  if (header->type > kMaxBlockType) {
    return ErrorCode::MALFORMED;
  }
  Result<std::u16string> key = stream.read_u16string();
  if (!key) {
    return key.error();
  }
  if (!key_is(*key, "Translation")) {
    return ErrorCode::MALFORMED;
  }
  VersionVar var;
  var.type = header->type;
  var.key = std::move(*key);
  stream.align_to(4);
  // wValueLength counts bytes here, so 8 gives two values; a remainder is dropped, so 10 gives two
  // as well.
  const size_t count = header->value_length / 4;
  for (size_t i = 0; i < count; ++i) {
    Result<uint32_t> value = stream.read_value<uint32_t>();
    if (!value) {
      log_warn("Can't parse value #{:02}", i);
      // The values read before the failure are kept, and the var still counts as parsed.
      return var;
    }
    var.values.push_back(*value);
  }
  // wLength decides where the next var is sought, even if the values ended before or behind that
  // point.
  stream.set_position(start + header->length);
  return var;
}

}  // namespace morv::pe
