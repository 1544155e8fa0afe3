#pragma once
// The ELF header of a parsed file, borrowed from its Binary.
#include <cstdint>

namespace morv {

class Header;

class ELF_Header {
 public:
  explicit ELF_Header(Header* header) : header_(header) {}

  // EI_OSABI, byte 7 of the identity.
  uint8_t os_abi() const;
  void set_os_abi(uint8_t os_abi);

  Header* object() const { return header_; }

 private:
  Header* header_;
};

}  // namespace morv
