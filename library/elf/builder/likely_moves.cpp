#include "elf/builder/likely_moves.hpp"

#include <unistd.h>

#include <string_view>

#include "core/bounds.hpp"
#include "elf/binary.hpp"
#include "elf/builder/dynamic_strings.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

// The room a growing edit makes behind the program-header table of such a file.
constexpr uint64_t HEADER_ROOM = 0x1000;

// Whether some string-valued dynamic entry holds a text longer than the string at its old
// offset (a new entry has none): the table then most likely grows.
bool dynamic_strings_grow(const Binary& binary, const ByteBuffer& buffer) {
  const DynamicEntry* strtab = binary.get_dynamic_entry(DynamicTag::STRTAB);
  if (strtab == nullptr) {
    return false;
  }
  const Result<uint64_t> offset = binary.virtual_address_to_offset(strtab->value());
  const uint64_t size = binary.parsed_sizes().dynstr_size;
  if (!offset || !range_in_bounds(*offset, size, buffer.size())) {
    return false;
  }
  const std::string_view table(reinterpret_cast<const char*>(buffer.data() + *offset), size);
  for (const auto& entry : binary.dynamic_entries()) {
    const std::string* text = dynamic_entry_string(*entry);
    if (text == nullptr) {
      continue;
    }
    const std::string_view old = entry->value() < table.size() ? table.substr(entry->value()) : std::string_view();
    if (text->size() > old.substr(0, old.find('\0')).size()) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<ByteBuffer::FileRun> likely_file_windows(const Binary& binary, const ByteBuffer& buffer,
                                                     bool rebuilds_dynstr) {
  const std::vector<ByteBuffer::FileRun>& windows = buffer.file_windows();
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const bool untouched = windows.size() == 1 && windows.front().offset == 0 && windows.front().file_offset == 0;
  const bool has_headers =
      binary.get_segment(SegmentType::PHDR) != nullptr || binary.get_segment(SegmentType::INTERP) != nullptr;
  const uint64_t entry_size =
      binary.elf_class() == ElfClass::ELF64 ? 56 : binary.elf_class() == ElfClass::ELF32 ? 32 : 0;
  if (!untouched || !rebuilds_dynstr || binary.header().file_type() != FileType::DYN || !has_headers ||
      binary.phdr_reloc_offset() != 0 || entry_size == 0 || page == 0 || HEADER_ROOM % page != 0 ||
      !dynamic_strings_grow(binary, buffer)) {
    return windows;
  }
  // The pages from the one the table ends in move by the room.
  const uint64_t end = binary.header().program_headers_offset() + entry_size * binary.segments().size();
  const uint64_t split = end / page * page;
  const ByteBuffer::FileRun& all = windows.front();
  if (end > all.size) {
    return windows;
  }
  std::vector<ByteBuffer::FileRun> likely;
  if (split != 0) {
    likely.push_back({0, 0, split});
  }
  likely.push_back({split + HEADER_ROOM, split, all.size - split});
  return likely;
}

}  // namespace morv
