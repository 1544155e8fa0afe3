/*
 * Answers whole-file questions about an ELF model, such as its image base, file end, page size and
 * hardening properties, and starts the writing of a new image. The queries compute their answers
 * from the header, segment, section and dynamic-entry lists on each call and cache nothing, so
 * they follow edits at once. Writing hands the Binary to a Builder, which must build successfully
 * before anything is written through it.
 */
#include "elf/binary.hpp"

#include <algorithm>
#include <bit>

#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "elf/builder/builder.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/note.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "elf/sysv_hash.hpp"

namespace morv {

namespace {

// Entry sizes fixed by the ELF format for each class; eof_offset() multiplies them by the list
// lengths to size the header tables.
constexpr uint64_t kElf64ShdrSize = 64;
constexpr uint64_t kElf32ShdrSize = 40;
constexpr uint64_t kElf64PhdrSize = 56;
constexpr uint64_t kElf32PhdrSize = 32;
constexpr uint32_t kSegmentFlagExecute = 0x1;
// A larger p_align is no page size any kernel uses: such a value is corrupt, not a layout.
constexpr uint64_t kMaxLoadAlignment = 0x40000000;

// offset + size, held at the top instead of wrapping: a range that runs past 2^64 ends
// beyond any file, not near its start.
uint64_t saturated_end(uint64_t offset, uint64_t size) {
  // Compares against the room left before adding, so the sum is never formed when it would wrap:
  // offset 0xfffffffffffffff0 with size 0x20 has only 0xf left and gives UINT64_MAX, not 0x10.
  return size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
}

}  // namespace

Binary::Binary()
    : AbstractBinary(ExeFormat::FORMAT_ELF), parsed_sizes_(std::make_unique<ParsedTableSizes>()) {}

// Defined here because destroying the unique_ptr members needs the complete part types, which the
// header only forward-declares.
Binary::~Binary() = default;

void Binary::accept(Visitor& visitor) const { visitor.visit(*this); }

void Binary::set_gnu_hash(std::unique_ptr<GnuHash> table) { gnu_hash_table_ = std::move(table); }

void Binary::set_sysv_hash(std::unique_ptr<SysvHash> table) { sysv_hash_table_ = std::move(table); }

void Binary::set_data_handler(std::unique_ptr<DataHandler> handler) { data_handler_ = std::move(handler); }

uint32_t Binary::elf_machine() const { return static_cast<uint32_t>(header_.machine_type()); }

uint64_t Binary::entrypoint() const { return header_.entrypoint(); }

bool Binary::has_interpreter() const {
  return get_segment(SegmentType::INTERP) != nullptr && !interpreter_.empty();
}

std::vector<std::string> Binary::get_imported_libraries() const {
  std::vector<std::string> names;
  for (const auto& entry : dynamic_entries_) {
    if (entry->tag() != DynamicTag::NEEDED) {
      continue;
    }
    // A DT_NEEDED entry held as another type carries no library name to read and is skipped. Names
    // keep table order, duplicates included.
    if (const auto* library = dynamic_cast<const DynamicEntryLibrary*>(entry.get())) {
      names.push_back(library->name());
    }
  }
  return names;
}

bool Binary::is_pie() const {
  if (header_.file_type() != FileType::DYN) {
    return false;
  }
  if (get_segment(SegmentType::INTERP) != nullptr) {
    return true;
  }
  // Without an interpreter, a DYN file counts as a PIE only through DF_1_PIE in its dynamic table,
  // as a static PIE does; a plain shared library ends up false.
  if (get_segment(SegmentType::DYNAMIC) == nullptr) {
    return false;
  }
  const DynamicEntry* flags_1 = get_dynamic_entry(DynamicTag::FLAGS_1);
  if (flags_1 == nullptr) {
    return false;
  }
  if (const auto* flags = dynamic_cast<const DynamicEntryFlags*>(flags_1)) {
    return flags->has(DynamicFlag::PIE);
  }
  // An entry made as a plain DynamicEntry still carries the bits in its value.
  return (flags_1->value() & (static_cast<uint64_t>(DynamicFlag::PIE) & 0xffffffff)) != 0;
}

// The first PT_GNU_STACK decides by its execute bit. When there is none, the answer depends on the
// machine: true for PPC64, false for the others.
bool Binary::has_nx() const {
  if (const Segment* stack = get_segment(SegmentType::GNU_STACK)) {
    return (stack->flags() & kSegmentFlagExecute) == 0;
  }
  return header_.machine_type() == MachineType::PPC64;
}

// Takes the lowest difference between address and file offset over the PT_LOADs: one at 0x401000
// with offset 0x1000 gives 0x400000. With no PT_LOAD the result is UINT64_MAX, which callers must
// not take for a real base.
uint64_t Binary::imagebase() const {
  uint64_t base = UINT64_MAX;
  for (const auto& segment : segments_) {
    if (segment->type() == SegmentType::LOAD) {
      base = std::min(base, segment->virtual_address() - segment->file_offset());
    }
  }
  return base;
}

uint64_t Binary::eof_offset() const {
  const bool is64 = elf_class_ == ElfClass::ELF64;
  uint64_t end = 0;
  for (const auto& section : sections_) {
    // SHT_NOBITS sections have a size but no bytes in the file, so counting a .bss would push the
    // end too far.
    if (section->type() != SectionType::NOBITS && !section->content_disabled()) {
      end = std::max(end, saturated_end(section->offset(), section->size()));
    }
  }
  // The tables are sized from the current lists, not the header's counts: 30 sections in a 64-bit
  // file take 30 * 64 = 1920 bytes from e_shoff.
  end = std::max(end, saturated_end(header_.section_headers_offset(),
                                    sections_.size() * (is64 ? kElf64ShdrSize : kElf32ShdrSize)));
  end = std::max(end, saturated_end(header_.program_headers_offset(),
                                    segments_.size() * (is64 ? kElf64PhdrSize : kElf32PhdrSize)));
  for (const auto& segment : segments_) {
    end = std::max(end, saturated_end(segment->file_offset(), segment->physical_size()));
  }
  return end;
}

std::string Binary::shstrtab_name() const {
  const uint64_t index = header_.section_name_table_idx();
  // The bound check also covers an empty section list and an index left past the end.
  if (index < sections_.size()) {
    return sections_[index]->name();
  }
  return ".shstrtab";
}

uint64_t Binary::page_size() const {
  // A configured size wins outright, even over a larger PT_LOAD alignment.
  if (configured_page_size_ != 0) {
    return configured_page_size_;
  }
  // New segments must be aligned as the file's own PT_LOADs are: a file laid out for 64 KiB
  // pages does not load on a 64 KiB-page kernel when an added segment is only 4 KiB aligned.
  uint64_t size = default_page_size();
  for (const auto& segment : segments_) {
    const uint64_t align = segment->alignment();
    // Zero and values that are not powers of two fail the single-bit test. With a default of
    // 0x1000, alignments of 0x3000 and 0x10000 give 0x10000: the first is ignored.
    if (segment->type() == SegmentType::LOAD && std::has_single_bit(align) &&
        align <= kMaxLoadAlignment) {
      size = std::max(size, align);
    }
  }
  return size;
}

AbstractHeader Binary::get_abstract_header() const { return AbstractHeader(*this); }

Status Binary::write(const std::string& path, BuilderConfig config) {
  // Only warns; the build goes on without a section-name table.
  if (removed_name_table_) {
    log_warn("The section-name table was removed: e_shstrndx is set to 0");
  }
  Builder builder(*this, config);
  builder.prepare_save(path);
  Status built = builder.build();
  if (!built) {
    return built;
  }
  return builder.write(path);
}

}  // namespace morv
