// The build of executables, shared libraries and core files: size every table, give what no
// longer fits new space, write every table, the headers and the trailing bytes.
#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {

template <class ELF>
Status Builder::build_exe_lib() {
  ExeLayout& layout = *exe_layout();
  if (Status order = check_dynamic_symbol_order(); !order) {
    return order;
  }
  layout.set_first_defined_dynsym_index(sort_dynamic_symbols());
  const Status sized = size_tables<ELF>();
  // Work begun beside the sizing ends with it, whether or not the sizing went through.
  if (layout.sysv_beside) {
    layout.sysv_beside->finish();
  }
  if (!sized) {
    return sized;
  }
  layout.drop_vacated_loads<ELF>();
  settle_relocation_addresses<ELF>();
  follow_input_moves();
  if (Status placed = layout.relocate<ELF>(); !placed) {
    log_error("Failing to create a new layout for this binary");
    return ErrorCode::BUILD_FAILED;
  }
  if (Status finished = finish_relocation_tables<ELF>(); !finished) {
    return finished;
  }
  if (Status written = run_writers<ELF>(); !written) {
    return written;
  }
  return finish_image();
}

// The trailing bytes, and the one check of the whole image: an output that could not grow.
Status Builder::finish_image() {
  write_overlay();
  if (output_.failed()) {
    log_error("Not enough memory for the new image");
    return ErrorCode::BUILD_FAILED;
  }
  return {};
}

// Later steps read caches that earlier ones filled, and the GNU hash step regroups the
// dynamic symbols: the order is fixed.
template <class ELF>
Status Builder::size_tables() {
  // The parser reads dynamic entries only through PT_DYNAMIC: entries in a file without one were
  // added by an edit, and no writer can place them. Writing the file without them would report
  // an edit that was never made.
  if (config_.rebuild_dynamic && !binary_.dynamic_entries().empty() &&
      binary_.get_segment(SegmentType::DYNAMIC) == nullptr) {
    log_error("The file has no dynamic table for its {} dynamic entries", binary_.dynamic_entries().size());
    return ErrorCode::BUILD_FAILED;
  }
  size_interpreter();
  for (Status (Builder::*step)() : {&Builder::size_notes, &Builder::size_gnu_hash, &Builder::size_sysv_hash}) {
    if (Status sized = (this->*step)(); !sized) {
      return sized;
    }
  }
  size_dynamic<ELF>();
  size_dynamic_relocations<ELF>();
  size_relr<ELF>();
  size_android_relocations<ELF>();
  size_plt_relocations<ELF>();
  size_dynstr();
  size_dynsym<ELF>();
  size_arrays<ELF>();
  size_versym();
  if (Status verdef = size_verdef(); !verdef) {
    return verdef;
  }
  size_verneed();
  size_section_names();
  return size_symtab<ELF>();
}

void Builder::size_dynstr() {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_dynstr || binary_.get_dynamic_entry(DynamicTag::STRTAB) == nullptr) {
    return;
  }
  const uint64_t size = layout.dynstr_size();
  layout.move_dynstr = binary_.parsed_sizes().dynstr_size < size || config_.force_relocation;
}

void Builder::size_section_names() {
  ExeLayout& layout = *exe_layout();
  const uint32_t index = binary_.header().section_name_table_idx();
  if (index == 0 || binary_.sections().empty()) {
    return;
  }
  if (index >= binary_.sections().size()) {
    log_error("Section string table out of bound");
    return;
  }
  if (layout.keeps_linked_dynamic()) {
    layout.cover_linked_dynamic = true;
    layout.add_placement_name(LINKED_DYNAMIC_SECTION);
  }
  const uint64_t size = layout.section_names_size();
  layout.move_section_names = binary_.sections()[index]->size() < size || config_.force_relocation;
}

// The .strtab is only rewritten together with the .symtab whose names it holds.
template <class ELF>
Status Builder::size_symtab() {
  ExeLayout& layout = *exe_layout();
  const Section* symtab = binary_.get_section_by_type(SectionType::SYMTAB);
  if (!config_.rebuild_symtab) {
    return {};
  }
  if (Status order = check_static_symbol_order(); !order) {
    return order;
  }
  const uint64_t needed = binary_.symtab_symbols().size() * sizeof(typename ELF::Sym);
  const auto strtab_moves = [&layout] { return layout.strtab_size() != 0; };
  if (!layout.is_strtab_shared() && !binary_.symtab_symbols().empty()) {
    if (symtab == nullptr) {
      layout.move_strtab = strtab_moves();
      layout.new_symtab_size = needed;
      return {};
    }
    const uint32_t link = symtab->link();
    if (link == 0 || link >= binary_.sections().size()) {
      log_error("The .strtab index seems corrupted");
      layout.move_strtab = strtab_moves();
    } else {
      Section* strtab = binary_.sections()[link].get();
      if (strtab->size() < layout.strtab_size() || config_.force_relocation) {
        layout.move_strtab = strtab_moves();
      }
      layout.set_strtab_section(strtab);
    }
  }
  if (symtab != nullptr && (symtab->size() < needed || config_.force_relocation)) {
    layout.new_symtab_size = needed;
  }
  return {};
}

// A writer that cannot write a table that exists fails the build: a file whose entries
// describe bytes that were never written does not load.
template <class ELF>
Status Builder::run_writers() {
  const BuilderConfig& c = config_;
  const Binary& b = binary_;
  const auto has_tag = [&b](DynamicTag tag) { return b.get_dynamic_entry(tag) != nullptr; };
  const auto has_segment = [&b](SegmentType type) { return b.get_segment(type) != nullptr; };
  const bool notes = b.header().file_type() == FileType::CORE ? c.rebuild_core_notes : c.rebuild_notes;
  const struct {
    bool run;
    Status (Builder::*writer)();
  } writers[] = {
      {c.rebuild_gnu_hash || c.rebuild_sysv_hash, &Builder::write_hash_tables<ELF>},
      {c.rebuild_dynstr && has_tag(DynamicTag::STRTAB), &Builder::write_dynstr},
      {c.rebuild_interpreter && has_segment(SegmentType::INTERP), &Builder::write_interpreter<ELF>},
      {notes && has_segment(SegmentType::NOTE), &Builder::write_notes<ELF>},
      {c.rebuild_dynamic && has_segment(SegmentType::DYNAMIC), &Builder::write_dynamic<ELF>},
      {c.rebuild_dynsym && has_tag(DynamicTag::SYMTAB), &Builder::write_dynamic_symbols<ELF>},
      {c.rebuild_versym && has_tag(DynamicTag::VERSYM), &Builder::write_symbol_versions<ELF>},
      {c.rebuild_verdef && has_tag(DynamicTag::VERDEF), &Builder::write_version_definitions<ELF>},
      {c.rebuild_verneed && has_tag(DynamicTag::VERNEED), &Builder::write_version_requirements<ELF>},
      {c.rebuild_relr, &Builder::write_relr<ELF>},
      {c.rebuild_android_relocations, &Builder::write_android_relocations<ELF>},
      {c.rebuild_dynamic_relocations, &Builder::write_dynamic_relocations<ELF>},
      {c.rebuild_plt_relocations, &Builder::write_plt_relocations<ELF>},
      {c.rebuild_symtab && b.get_symtab_section() != nullptr, &Builder::write_symtab<ELF>},
      {!b.sections().empty(), &Builder::write_sections<ELF>},
      {true, &Builder::write_segments<ELF>},
      {true, &Builder::write_header<ELF>},
  };
  for (const auto& step : writers) {
    if (!step.run) {
      continue;
    }
    if (Status written = (this->*step.writer)(); !written) {
      return written;
    }
  }
  return {};
}

Status Builder::write_dynstr() {
  const ExeLayout& layout = *exe_layout();
  const DynamicEntry* strtab = binary_.get_dynamic_entry(DynamicTag::STRTAB);
  if (strtab == nullptr || layout.raw_dynstr.empty()) {
    return {};
  }
  return patch_address(strtab->value(), layout.raw_dynstr);
}

// Bytes that followed the file content go right behind its new end.
void Builder::write_overlay() {
  const std::vector<uint8_t>& overlay = binary_.overlay();
  const uint64_t end = binary_.eof_offset();
  if (overlay.empty() || end == 0) {
    return;
  }
  output_.seek(end).write(overlay.data(), overlay.size());
}

template Status Builder::size_symtab<ELF32>();
template Status Builder::size_symtab<ELF64>();
template Status Builder::build_exe_lib<ELF32>();
template Status Builder::build_exe_lib<ELF64>();

}  // namespace morv
