// The section-header table: one Section per header, tied to the file's bytes, then named.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/bounds.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/parser/parser.hpp"
#include "elf/parser/parser_limits.hpp"
#include "elf/section.hpp"

namespace morv {
namespace {

// Registers the node of a section read from the file; false when the handler refuses to hold
// its bytes.
bool attach_section(DataHandler& handler, const Section& section, size_t index, uint64_t file_size) {
  const uint64_t offset = section.offset();
  const uint64_t size = section.size();
  // A section outside the file gets no node but is still kept, since its header is valid
  // information. NOBITS sections occupy no file space, so for them this is expected and not
  // reported.
  if (!range_in_bounds(offset, size, file_size)) {
    if (section.type() != SectionType::NOBITS) {
      log_warn("Can't access the content of section #{}", index);
    }
    return true;
  }
  if (size == 0) {
    // An empty section with an offset still gets a zero-length node that marks its place; at
    // offset 0 there is no place to mark.
    if (offset != 0) {
      handler.create_node(offset, 0, DataNodeKind::NODE_SECTION);
    }
    return true;
  }
  uint64_t node_size = size;
  if (size >= parser_limits::MAX_SECTION_NODE) {
    log_warn("Section #{} is {} bytes large. Only the first {} bytes will be taken into account",
             index, static_cast<int64_t>(size), parser_limits::MAX_SECTION_NODE);
    node_size = parser_limits::MAX_SECTION_NODE;
  }
  handler.create_node(offset, node_size, DataNodeKind::NODE_SECTION);
  // The one case that returns false, which makes the caller stop reading the table.
  if (!handler.reserve(offset, node_size)) {
    log_error("Can't allocate memory");
    return false;
  }
  return true;
}

}  // namespace

// Reads the headers one after another from e_shoff. A short read or a refused reservation ends the
// loop, and the sections before it are kept and still named.
template <class ELF_T>
Status Parser::parse_section_table() {
  using Shdr = typename ELF_T::Shdr;
  BinaryStream& s = *stream_;
  DataHandler& handler = *binary_->data_handler();
  const uint64_t shoff = binary_->header().section_headers_offset();
  const uint32_t count = binary_->header().numberof_sections();
  const uint64_t file_size = s.size();
  s.set_position(shoff);

  // The header's count is bounded by what the file can hold before memory is reserved: with
  // 64-byte headers at offset 900 of a 1000-byte file, (1000 - 900) / 64 leaves room for 1, even
  // if e_shnum says 65,535.
  const uint64_t fit = parser_limits::records_that_fit(file_size, shoff, sizeof(Shdr));
  const size_t expected = static_cast<size_t>(std::min<uint64_t>(count, fit));
  std::vector<uint32_t> name_indices;
  name_indices.reserve(expected);
  binary_->sections().reserve(expected);
  section_index_.reserve(expected);

  for (uint32_t i = 0; i < count; ++i) {
    Result<Shdr> record = s.read_value<Shdr>();
    if (!record) {
      log_error("  Can't parse section #{:02d}", i);
      break;
    }
    auto section = std::make_unique<Section>(*record, e_machine());
    section->set_data_handler(&handler);
    section->set_name_index(record->sh_name);
    if (!attach_section(handler, *section, i, file_size)) {
      // The section in hand is destroyed here, before it enters any of the three lists. Stopping
      // instead of skipping also keeps each section's position equal to its header index.
      break;
    }
    // The raw pointer is taken before the move below; moving the unique_ptr leaves the Section at
    // the same address.
    section_index_[i] = section.get();
    name_indices.push_back(record->sh_name);
    binary_->sections().push_back(std::move(section));
  }
  // Names wait until the loop is done because the section holding them can come anywhere in the
  // table.
  name_sections(name_indices);
  return {};
}

void Parser::name_sections(const std::vector<uint32_t>& name_indices) {
  auto& sections = binary_->sections();
  const uint32_t k = binary_->header().section_name_table_idx();
  // Checked against the sections really read, not e_shnum: if the table was cut after 5 sections,
  // index 28 leaves them all unnamed.
  if (k >= sections.size()) {
    log_warn("The .shstr index is out of range of the section table");
    return;
  }
  const StringTable table{sections[k]->offset(), sections[k]->size()};
  for (size_t i = 0; i < sections.size(); ++i) {
    // `name_indices` runs parallel to the sections, so `i` fits both. The first unreadable name
    // ends the naming, and later sections stay unnamed.
    Result<std::string> name = names_.read(*stream_, table, name_indices[i]);
    if (!name) {
      log_error("Can't read section name for section 0x{:x}", sections[i]->offset());
      return;
    }
    sections[i]->set_name(std::move(name).value());
  }
}

template Status Parser::parse_section_table<ELF32>();
template Status Parser::parse_section_table<ELF64>();

}  // namespace morv
