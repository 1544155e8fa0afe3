#pragma once
// Where the input's bytes will most likely lie in the image, guessed before the build: the
// background copy of the input starts with that layout, so that a copy made where the bytes end
// up needs nothing copied again. A wrong guess costs only copying: the copy follows the real
// moves once they are made.
#include <vector>

#include "core/byte_buffer.hpp"

namespace morv {

class Binary;

// The file windows of `buffer`, the Binary's bytes, as they will likely be after the build.
// When the dynamic string table is rebuilt and an entry's text outgrew its string, a position-
// independent file or library with PT_PHDR or PT_INTERP gets a page inserted behind its
// program-header table; otherwise the windows stay as they are.
std::vector<ByteBuffer::FileRun> likely_file_windows(const Binary& binary, const ByteBuffer& buffer,
                                                     bool rebuilds_dynstr);

}  // namespace morv
