// The format-independent summary of an ELF Binary's header.
#include "core/abstract_header.hpp"
#include "elf/binary.hpp"

namespace morv {

namespace {

// Goes by the raw e_machine number, so 62 gives ARCH_X86_64, and a number with no case here gives
// ARCH_NONE instead of failing.
Architecture architecture_of(MachineType machine) {
  switch (static_cast<uint32_t>(machine)) {
    case 3:
      return Architecture::ARCH_X86;
    case 8:
      return Architecture::ARCH_MIPS;
    case 20:
      return Architecture::ARCH_PPC;
    case 21:
      return Architecture::ARCH_PPC64;
    case 40:
      return Architecture::ARCH_ARM;
    case 62:
      return Architecture::ARCH_X86_64;
    case 183:
      return Architecture::ARCH_ARM64;
    case 243:
      return Architecture::ARCH_RISCV;
    case 258:
      return Architecture::ARCH_LOONGARCH;
    default:
      return Architecture::ARCH_NONE;
  }
}

// The file type alone settles REL and EXEC; DYN also needs the segment list and interpreter text,
// which is why this takes the whole Binary and not just its header.
ObjectType object_type_of(const Binary& binary) {
  switch (binary.header().file_type()) {
    case FileType::REL:
      return ObjectType::OBJECT_RELOCATABLE;
    case FileType::EXEC:
      return ObjectType::OBJECT_EXECUTABLE;
    case FileType::DYN:
      // A PIE is an ET_DYN file with an interpreter; without one it is a library.
      return binary.has_interpreter() ? ObjectType::OBJECT_EXECUTABLE : ObjectType::OBJECT_LIBRARY;
    default:
      return ObjectType::OBJECT_NONE;
  }
}

}  // namespace

// Class, machine, byte order and file type are translated independently, so an unrecognised
// machine still leaves a usable mode and endianness.
AbstractHeader::AbstractHeader(const Binary& binary) : entrypoint_(binary.entrypoint()) {
  const Header& header = binary.header();
  switch (header.identity_class()) {
    case ElfClass::ELF32:
      modes_ = MODE_32;
      break;
    case ElfClass::ELF64:
      modes_ = MODE_64;
      break;
    // Nothing is assigned for any other class: modes_ keeps the value it had on entry to the body,
    // unlike endianness_, which is set explicitly in its default case.
    default:
      break;
  }
  architecture_ = architecture_of(header.machine_type());
  switch (header.identity_data()) {
    case ElfData::LSB:
      endianness_ = Endianness::ENDIAN_LITTLE;
      break;
    case ElfData::MSB:
      endianness_ = Endianness::ENDIAN_BIG;
      break;
    default:
      endianness_ = Endianness::ENDIAN_NONE;
      break;
  }
  object_type_ = object_type_of(binary);
}

}  // namespace morv
