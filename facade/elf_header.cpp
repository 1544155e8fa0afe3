/*
 * Reads and writes the OS ABI directly in the Binary's own header.
 */
#include "facade/elf_header.hpp"

#include "elf/header.hpp"

namespace morv {

uint8_t ELF_Header::os_abi() const { return header_->os_abi(); }

void ELF_Header::set_os_abi(uint8_t os_abi) { header_->set_os_abi(os_abi); }

}  // namespace morv
