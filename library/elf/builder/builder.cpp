/*
 * Sets up a build and runs it from start to finish. The constructor picks a layout by file type
 * and prepares the output, and build() then picks the 32- or 64-bit code by ELF class. Before
 * either kind of build sizes its tables, version requirements without versions are dropped from
 * the Binary, so the sizes follow the shortened list. image() is for use after a build and gives
 * the result as plain bytes.
 */
#include "elf/builder/builder.hpp"

#include <algorithm>

#include "core/abstract_header.hpp"
#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/builder/object_file_layout.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/file_type.hpp"
#include "elf/section.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv {

Builder::Builder(Binary& binary, BuilderConfig config) : config_(config), binary_(binary) {
  const bool big_endian = binary_.get_abstract_header().endianness() == Endianness::ENDIAN_BIG;
  switch (binary_.header().file_type()) {
    case FileType::EXEC:
    case FileType::DYN:
    case FileType::CORE:
      layout_ = std::make_unique<ExeLayout>(binary_, *this, big_endian);
      break;
    case FileType::REL:
      layout_ = std::make_unique<ObjectFileLayout>(binary_, *this, big_endian);
      break;
    default:
      log_error("ELF {} are not supported", file_type_name(binary_.header().file_type()));
      // Leaves layout_ null, which build() reports as UNSUPPORTED.
      return;
  }
  output_.reserve(binary_.input_file_size());
  output_.set_swap(big_endian);
  if (binary_.data_handler() != nullptr) {
    output_.set_source(&binary_.data_handler()->buffer());
  }
}

// Defined here because the header only declares Layout, and destroying layout_ needs the complete
// type.
Builder::~Builder() = default;

// Each call copies the output into image_ again, so a later call overwrites what an earlier
// reference shows. An empty vector means the file ranges could not be read in.
const std::vector<uint8_t>& Builder::image() {
  if (output_.read_ranges_in() != 0) {
    image_.clear();
    return image_;
  }
  image_.assign(output_.data(), output_.data() + output_.size());
  return image_;
}

ExeLayout* Builder::exe_layout() { return dynamic_cast<ExeLayout*>(layout_.get()); }

ObjectFileLayout* Builder::object_file_layout() {
  return dynamic_cast<ObjectFileLayout*>(layout_.get());
}

Status Builder::build() {
  if (layout_ == nullptr) {
    return ErrorCode::UNSUPPORTED;
  }
  Status built;
  switch (binary_.elf_class()) {
    case ElfClass::ELF32:
      built = build_for_class<ELF32>();
      break;
    case ElfClass::ELF64:
      built = build_for_class<ELF64>();
      break;
    default:
      log_error("Invalid ELF class");
      return ErrorCode::UNSUPPORTED;
  }
  if (!built) {
    log_error("Builder failed");
  }
  return built;
}

template <class ELF>
Status Builder::build_for_class() {
  remove_empty_version_requirements();
  // The constructor chose the layout from this same file type. It must not change in between:
  // build_exe_lib() dereferences exe_layout(), which is null for an object file's layout.
  const bool object_file = binary_.header().file_type() == FileType::REL;
  const Status built = object_file ? build_object_file<ELF>() : build_exe_lib<ELF>();
  if (built) {
    return built;
  }
  if (object_file) {
    log_error("The builder failed for the given object file. Check the error output");
  } else {
    log_error("The builder failed for the given executable/library. Check the error output");
  }
  // Whatever code the steps returned, callers get BUILD_FAILED; UNSUPPORTED comes only from the
  // checks in build().
  return ErrorCode::BUILD_FAILED;
}

// A requirement left without versions names a library for nothing. The table, its section
// and its entries go only when the parser read requirements that edits have since emptied (a
// table the parser could not read is left as it stands), and only when the dynamic table is
// written again: otherwise its entries would still point at the table.
void Builder::remove_empty_version_requirements() {
  auto& requirements = binary_.symbol_version_requirements();
  if (!config_.keep_empty_verneed) {
    const size_t removed =
        std::erase_if(requirements, [](const auto& r) { return r->auxiliary_requirements().empty(); });
    DynamicEntry* count = binary_.get_dynamic_entry(DynamicTag::VERNEEDNUM);
    // With three requirements of which one is empty, removed is 1 and the entry becomes 2. When
    // nothing was removed, the entry keeps its value.
    if (removed != 0 && count != nullptr) {
      count->set_value(requirements.size());
    }
  }
  const bool rewritten = config_.rebuild_dynamic && binary_.get_segment(SegmentType::DYNAMIC) != nullptr;
  if (!requirements.empty() || binary_.parsed_sizes().verneed_size == 0 || !rewritten) {
    return;
  }
  if (DynamicEntry* table = binary_.get_dynamic_entry(DynamicTag::VERNEED)) {
    // The section is found through the entry's address, so this comes before the entry is removed.
    Section* section = binary_.section_from_virtual_address(table->value(), true);
    if (section != nullptr && !section->content_disabled()) {
      binary_.remove_section(*section, false);
    }
    binary_.remove_dynamic_entry(table);
  }
  if (DynamicEntry* count = binary_.get_dynamic_entry(DynamicTag::VERNEEDNUM)) {
    binary_.remove_dynamic_entry(count);
  }
}

template Status Builder::build_for_class<ELF32>();
template Status Builder::build_for_class<ELF64>();

}  // namespace morv
