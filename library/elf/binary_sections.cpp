// Removing sections by name. The section editing operations come with the section and segment
// editing work; until then a request is refused with a message and changes nothing.
#include "core/logger.hpp"
#include "elf/binary.hpp"

namespace morv {

void Binary::remove_section_by_name(const std::string& name, bool) {
  log_error("Can't remove the section {}: removing sections is not supported yet", name);
}

}  // namespace morv
