// The program-header table: one Segment per header, tied to the file's bytes, the interpreter,
// and which sections lie inside which segments.
#include <algorithm>
#include <memory>

#include "core/bounds.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/header.hpp"
#include "elf/parser/parser.hpp"
#include "elf/parser/parser_limits.hpp"
#include "elf/parser/section_membership.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {

// Reads the headers in order from e_phoff and stores one Segment for each. Sections must have been
// parsed before, because each segment is linked to them as soon as it is stored.
template <class ELF_T>
Status Parser::parse_program_headers() {
  using Phdr = typename ELF_T::Phdr;
  BinaryStream& s = *stream_;
  DataHandler& handler = *binary_->data_handler();
  const Header& header = binary_->header();
  const uint64_t phoff = header.program_headers_offset();
  const uint32_t count = std::min(header.numberof_segments(), parser_limits::MAX_SEGMENTS);
  const uint64_t file_size = s.size();
  s.set_position(phoff);

  const uint64_t fit = parser_limits::records_that_fit(file_size, phoff, sizeof(Phdr));
  binary_->segments().reserve(static_cast<size_t>(std::min<uint64_t>(count, fit)));
  // Built once for the whole table: its sorted section lists and its test and link counts are
  // shared by all the segments below.
  SectionMembership membership(binary_->sections());

  for (uint32_t i = 0; i < count; ++i) {
    Result<Phdr> record = s.read_value<Phdr>();
    if (!record) {
      log_error("Can't parse segement #{:d}", i);
      break;
    }
    auto segment = std::make_unique<Segment>(*record, e_machine(), header.os_abi());
    segment->set_data_handler(&handler);
    const uint64_t filesz = segment->physical_size();
    const uint64_t offset = segment->file_offset();
    if (filesz >= 1 && filesz <= parser_limits::MAX_SEGMENT_CONTENT) {
      uint64_t size = filesz;
      if (filesz > file_size) {
        log_warn("Segment #{} has a physical size larger than the current stream size ({} > {}). "
                 "The content will be truncated with the stream size.",
                 i, filesz, file_size);
        size = file_size;
      }
      handler.create_node(offset, size, DataNodeKind::NODE_SEGMENT);
      segment->set_node_size(size);
      // Only a range inside the file is reserved. With 200 bytes at offset 900 of a 1000-byte
      // file, the segment keeps its node and size, but nothing is reserved and no interpreter is
      // read.
      if (range_in_bounds(offset, size, file_size)) {
        if (!handler.reserve(offset, size)) {
          log_error("Can't allocate memory");
          // Leaves before the segment is stored, so it is dropped, while the earlier ones stay in
          // the Binary with their links.
          return {};
        }
        if (segment->type() == SegmentType::INTERP) {
          read_interpreter(offset, size);
        }
      }
    } else {
      // Empty segments and those above the content limit keep their stated size and a node, with
      // no bytes reserved.
      segment->set_node_size(filesz);
      handler.create_node(offset, filesz, DataNodeKind::NODE_SEGMENT);
    }
    // Linked once it is the Binary's, so that no section ever points to a segment that an
    // allocation failure could still destroy.
    binary_->segments().push_back(std::move(segment));
    membership.link(*binary_->segments().back());
  }
  return {};
}

// Stores the string and its size together, and only after a successful read, so a failure leaves
// both untouched. The caller ignores the status and carries on with the segment.
Status Parser::read_interpreter(uint64_t offset, uint64_t size) {
  Result<std::string> text = names_.read_at(*stream_, offset, size);
  if (!text) {
    log_error("Can't read the interpreter string");
    return ErrorCode::READ_FAILED;
  }
  binary_->set_interpreter(std::move(text).value());
  // This is the byte size of the segment's range, not the length of the string read from it.
  binary_->parsed_sizes().interpreter_size = size;
  return {};
}

template Status Parser::parse_program_headers<ELF32>();
template Status Parser::parse_program_headers<ELF64>();

}  // namespace morv
