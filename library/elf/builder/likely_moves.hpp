#pragma once
// Where the input's bytes will most likely lie in the image, guessed before the build: the
// background copy of the input starts with that layout, so that a copy made where the bytes end
// up needs nothing copied again. A wrong guess costs only copying: the copy follows the real
// moves once they are made.
#include <cstdint>
#include <vector>

#include "core/byte_buffer.hpp"
#include "elf/builder/builder_config.hpp"

namespace morv {

class Binary;

// The file windows of `buffer`, the Binary's bytes, as they will likely be after the build.
// When the dynamic string table is rebuilt and an entry's text outgrew its string, a position-
// independent file or library with PT_PHDR or PT_INTERP gets a page inserted behind its
// program-header table; otherwise the windows stay as they are.
std::vector<ByteBuffer::FileRun> likely_file_windows(const Binary& binary, const ByteBuffer& buffer,
                                                     bool rebuilds_dynstr);

// Bytes [file_offset, file_offset + size) of the input.
struct InputSpan {
  uint64_t file_offset = 0;
  uint64_t size = 0;
};

// What the background copy copies: the likely windows, less the input's bytes the build will
// likely rewrite whole (with a page inserted behind the program headers every relocation
// record and every defined dynamic symbol behind it changes), in file order.
struct CopyPlan {
  std::vector<ByteBuffer::FileRun> pieces;
  std::vector<InputSpan> skipped;
};
CopyPlan plan_input_copy(const Binary& binary, const ByteBuffer& buffer, const BuilderConfig& config);

// The parts of `windows` whose file bytes lie outside every span of `skipped` (in file order).
std::vector<ByteBuffer::FileRun> pieces_outside(const std::vector<ByteBuffer::FileRun>& windows,
                                                const std::vector<InputSpan>& skipped);

}  // namespace morv
