// The PT_INTERP content: the interpreter path and its NUL.
#include <algorithm>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/builder/held_zeros.hpp"
#include "elf/segment.hpp"

namespace morv {

void Builder::size_interpreter() {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_interpreter) {
    return;
  }
  const uint64_t size = binary_.interpreter().size() + 1;
  if (binary_.get_segment(SegmentType::INTERP) != nullptr) {
    if (binary_.parsed_sizes().interpreter_size < size || config_.force_relocation) {
      layout.new_interpreter_size = size;
    }
  } else if (!binary_.interpreter().empty()) {
    layout.new_interpreter_size = size;
  }
}

template <class ELF>
Status Builder::write_interpreter() {
  Segment* interp = binary_.get_segment(SegmentType::INTERP);
  if (interp == nullptr) {
    log_error("Can't find a PT_INTERP segment");
    return ErrorCode::LOOKUP_FAILED;
  }
  const std::string& path = binary_.interpreter();
  if (path.empty()) {
    // Nothing was read from the segment: its bytes stay as they are.
    return {};
  }
  // A shorter path leaves zeros behind its NUL, not the tail of the old one.
  std::vector<uint8_t> content = held_zeros(interp->data_handler(), interp->file_offset(), interp->physical_size());
  content.resize(std::max<size_t>(content.size(), path.size() + 1), 0);
  std::copy(path.begin(), path.end(), content.begin());
  interp->set_content(std::move(content));
  return {};
}

template Status Builder::write_interpreter<ELF32>();
template Status Builder::write_interpreter<ELF64>();

}  // namespace morv
