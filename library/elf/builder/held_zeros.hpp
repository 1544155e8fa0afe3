#pragma once
// Zeros that clear a table's old bytes before a shorter encoding goes over them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "elf/data_handler.hpp"

namespace morv {

// As many zeros as the file holds of the range: a hostile p_filesz or sh_size may run far
// past the end of the file, and only bytes that exist can be stale.
inline std::vector<uint8_t> held_zeros(const DataHandler* handler, uint64_t offset, uint64_t size) {
  const uint64_t end = handler != nullptr ? handler->size() : 0;
  return std::vector<uint8_t>(offset < end ? std::min(size, end - offset) : 0, 0);
}

}  // namespace morv
