/*
 * Guesses where a rebuild will move the input's bytes and turns the guess into a list of ranges to
 * copy. plan_input_copy() asks likely_file_windows() for the layout, collects the tables a shift
 * would make the build rewrite, and has pieces_outside() cut them out of the windows. Whatever
 * speaks against a move leaves the buffer's own windows in place, and then no table is skipped.
 */
#include "elf/builder/likely_moves.hpp"

#include <unistd.h>

#include <algorithm>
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
  // The size is checked against the buffer before a view is laid over its bytes.
  if (!offset || !range_in_bounds(*offset, size, buffer.size())) {
    return false;
  }
  const std::string_view table(reinterpret_cast<const char*>(buffer.data() + *offset), size);
  for (const auto& entry : binary.dynamic_entries()) {
    const std::string* text = dynamic_entry_string(*entry);
    if (text == nullptr) {
      continue;
    }
    // An offset past the table yields an empty old string, so any non-empty text counts as growth.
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
  // One window from offset 0 to offset 0 means no hole has been made yet.
  const bool untouched = windows.size() == 1 && windows.front().offset == 0 && windows.front().file_offset == 0;
  const bool has_headers =
      binary.get_segment(SegmentType::PHDR) != nullptr || binary.get_segment(SegmentType::INTERP) != nullptr;
  // The size of one program header: 56 bytes in ELF64, 32 in ELF32, and 0 for an unknown class,
  // which ends the guess below.
  const uint64_t entry_size =
      binary.elf_class() == ElfClass::ELF64 ? 56 : binary.elf_class() == ElfClass::ELF32 ? 32 : 0;
  // The order matters: `page` is tested for zero before the modulo. With 64 KiB pages the room is
  // no whole number of pages, so no move is guessed. The walk over the dynamic entries comes last,
  // as it costs the most.
  if (!untouched || !rebuilds_dynstr || binary.header().file_type() != FileType::DYN || !has_headers ||
      binary.phdr_reloc_offset() != 0 || entry_size == 0 || page == 0 || HEADER_ROOM % page != 0 ||
      !dynamic_strings_grow(binary, buffer)) {
    return windows;
  }
  // The pages from the one the table ends in move by the room.
  const uint64_t end = binary.header().program_headers_offset() + entry_size * binary.segments().size();
  // With 4 KiB pages, 13 ELF64 headers at offset 64 end at 792: the split is 0 and the whole file
  // shifts. With 80 they end at 4544: the first 4096 bytes stay and the rest moves from 4096 to
  // 8192.
  const uint64_t split = end / page * page;
  const ByteBuffer::FileRun& all = windows.front();
  // Since the split is at most `end`, this also keeps `all.size - split` from wrapping.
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

namespace {

// The table a dynamic entry points at, `size` bytes long, as input bytes; nothing when either
// entry is missing or the table lies outside the file.
void add_table(const Binary& binary, uint64_t file_size, DynamicTag table, uint64_t size,
               std::vector<InputSpan>& spans) {
  const DynamicEntry* entry = binary.get_dynamic_entry(table);
  if (entry == nullptr || size == 0) {
    return;
  }
  const Result<uint64_t> offset = binary.virtual_address_to_offset(entry->value());
  if (offset && range_in_bounds(*offset, size, file_size)) {
    spans.push_back({*offset, size});
  }
}

// A missing entry reads as 0, which add_table() takes as a size of nothing to skip.
uint64_t entry_value(const Binary& binary, DynamicTag tag) {
  const DynamicEntry* entry = binary.get_dynamic_entry(tag);
  return entry != nullptr ? entry->value() : 0;
}

bool same_windows(const std::vector<ByteBuffer::FileRun>& a, const std::vector<ByteBuffer::FileRun>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.offset == y.offset && x.file_offset == y.file_offset && x.size == y.size;
  });
}

}  // namespace

CopyPlan plan_input_copy(const Binary& binary, const ByteBuffer& buffer, const BuilderConfig& config) {
  CopyPlan plan;
  const std::vector<ByteBuffer::FileRun> windows = likely_file_windows(binary, buffer, config.rebuild_dynstr);
  // Tables are left out only when a shift is expected; otherwise they are copied along with the
  // rest.
  if (!same_windows(windows, buffer.file_windows())) {
    const uint64_t size = buffer.size();
    if (config.rebuild_dynamic_relocations) {
      add_table(binary, size, DynamicTag::RELA, entry_value(binary, DynamicTag::RELASZ), plan.skipped);
      add_table(binary, size, DynamicTag::REL, entry_value(binary, DynamicTag::RELSZ), plan.skipped);
    }
    if (config.rebuild_plt_relocations) {
      add_table(binary, size, DynamicTag::JMPREL, entry_value(binary, DynamicTag::PLTRELSZ), plan.skipped);
    }
    if (config.rebuild_dynsym) {
      add_table(binary, size, DynamicTag::SYMTAB, binary.parsed_sizes().dynsym_size, plan.skipped);
    }
    // pieces_outside() walks each window forwards once, so a span out of order would lose the part
    // behind its position.
    std::sort(plan.skipped.begin(), plan.skipped.end(),
              [](const InputSpan& a, const InputSpan& b) { return a.file_offset < b.file_offset; });
  }
  plan.pieces = pieces_outside(windows, plan.skipped);
  return plan;
}

// For a window of 0x5000 bytes from file offset 0 to 0x1000 and a span of 0x800 bytes at 0x2000,
// the pieces are 0x2000 bytes from 0 to 0x1000 and 0x2800 bytes from 0x2800 to 0x3800.
std::vector<ByteBuffer::FileRun> pieces_outside(const std::vector<ByteBuffer::FileRun>& windows,
                                                const std::vector<InputSpan>& skipped) {
  std::vector<ByteBuffer::FileRun> pieces;
  for (const ByteBuffer::FileRun& w : windows) {
    uint64_t at = w.file_offset;
    const uint64_t end = w.file_offset + w.size;
    for (const InputSpan& s : skipped) {
      // Clamping to what is left of the window makes a span outside it empty and trims one that
      // overlaps its predecessor.
      const uint64_t begin = std::clamp(s.file_offset, at, end);
      const uint64_t stop = std::clamp(s.file_offset + s.size, at, end);
      if (begin < stop) {
        if (begin > at) {
          pieces.push_back({w.offset + (at - w.file_offset), at, begin - at});
        }
        at = stop;
      }
    }
    if (at < end) {
      pieces.push_back({w.offset + (at - w.file_offset), at, end - at});
    }
  }
  return pieces;
}

}  // namespace morv
