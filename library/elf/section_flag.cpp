/*
 * Turns a section flag into its printable name through the row table.
 */
#include "elf/section_flag.hpp"

namespace morv {

const char* section_flag_name(SectionFlag flag) {
  return find_name(section_flag_names(), flag, "UNKNOWN");
}

}  // namespace morv
