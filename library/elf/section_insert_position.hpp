#pragma once
// Where Binary::add_section puts the bytes of a section that gets no segment of its own.
#include <cstdint>

namespace morv {

enum class SectionInsertPosition : uint32_t {
  // At the end of the segments' file content.
  POSITION_DEFAULT = 0,
  POSITION_AFTER_SEGMENTS = 1,
  // Behind all content, sections included.
  POSITION_AFTER_CONTENT = 2,
};

}  // namespace morv
