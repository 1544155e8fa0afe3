#pragma once
// Limits that keep the work on a corrupt or hostile file bounded. Each lies far above what a
// real file reaches, so none of them changes the result on one.
#include <cstdint>

#include "elf/data_handler.hpp"

namespace morv::parser_limits {

// A section's node covers at most this many bytes; the data handler holds no more.
constexpr uint64_t MAX_SECTION_NODE = DataHandler::MAX_END;
// Program headers read; e_phnum is 16 bits, but no real file comes near this.
constexpr uint32_t MAX_SEGMENTS = 10000;
// A segment's bytes are reserved and read only up to this size.
constexpr uint64_t MAX_SEGMENT_CONTENT = 0xbfffffff;
// Section-in-segment tests and the links they make, over the whole parse: 10,000 segments by
// 65,535 sections would otherwise be 655 million tests and as many links. A real file tests
// about as many pairs as it links, and a section lies in a few segments at most (a PT_LOAD, and
// PT_GNU_RELRO, PT_TLS, PT_NOTE or the like), so even 65,535 sections stay far below the caps.
constexpr uint64_t MAX_MEMBERSHIP_TESTS = uint64_t{1} << 21;
constexpr uint64_t MAX_MEMBERSHIP_LINKS = uint64_t{1} << 19;
// Dynamic records scanned for DT_STRTAB before the table is read.
constexpr uint32_t MAX_STRTAB_SCAN = 1000;

// How many records of `record_size` bytes fit from offset to the end of `file_size` bytes: a
// count read from the file never reserves more than that.
constexpr uint64_t records_that_fit(uint64_t file_size, uint64_t offset, uint64_t record_size) {
  return offset >= file_size || record_size == 0 ? 0 : (file_size - offset) / record_size;
}

}  // namespace morv::parser_limits
