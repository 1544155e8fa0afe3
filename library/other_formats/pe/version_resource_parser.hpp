#pragma once
// Reader of VS_VERSIONINFO data. Lenient: a block below the root that cannot be read is
// logged and skipped; only a fault in the root's header, key or value bytes fails the parse.
#include "core/binary_stream.hpp"
#include "core/result.hpp"
#include "other_formats/pe/resource_node.hpp"
#include "other_formats/pe/version_resource.hpp"

namespace morv::pe {

// One VS_VERSIONINFO at the stream's position.
Result<VersionResource> parse_version_resource(BinaryStream& stream);
// The node's bytes, read little-endian; no bytes is MALFORMED.
Result<VersionResource> parse_version_resource(const ResourceNodeData& node);

// The steps of the stream form, each over the stream it is given.
Status parse_fixed_file_info(BinaryStream& stream, VersionResource& resource);
Status parse_version_children(BinaryStream& stream, VersionResource& resource);
// Tests of a child block's key; the position is left where it was.
bool is_var_file_info(BinaryStream& stream);
bool is_string_file_info(BinaryStream& stream);
Result<VarFileInfo> parse_var_file_info(BinaryStream& stream);
Result<VersionVar> parse_version_var(BinaryStream& stream);
Result<StringFileInfo> parse_string_file_info(BinaryStream& stream);
Result<VersionStringTable> parse_version_string_table(BinaryStream& stream);
Result<VersionString> parse_version_string(BinaryStream& stream);

}  // namespace morv::pe
