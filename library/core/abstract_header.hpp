#pragma once
// Format-independent summary of a file header: what any executable format can say about itself.
#include <cstdint>

#include "core/object.hpp"

namespace morv {

class Binary;

enum class Architecture : uint32_t {
  ARCH_NONE = 0,
  ARCH_ARM = 1,
  ARCH_ARM64 = 2,
  ARCH_MIPS = 3,
  ARCH_X86 = 4,
  ARCH_X86_64 = 5,
  ARCH_PPC = 6,
  ARCH_RISCV = 10,
  ARCH_LOONGARCH = 11,
  ARCH_PPC64 = 12,
};

enum class ObjectType : uint32_t {
  OBJECT_NONE = 0,
  OBJECT_EXECUTABLE = 1,
  OBJECT_LIBRARY = 2,
  OBJECT_RELOCATABLE = 3,
};

enum class Endianness : uint32_t {
  ENDIAN_NONE = 0,
  ENDIAN_BIG = 1,
  ENDIAN_LITTLE = 2,
};

// Bits of AbstractHeader::modes.
enum Mode : uint64_t {
  MODE_32 = 2,
  MODE_64 = 4,
};

class AbstractHeader : public Object {
 public:
  AbstractHeader() = default;
  // Summarises an ELF file's header; the result is a value, never stored in the Binary.
  // Defined with the ELF Binary, whose accessors it reads.
  explicit AbstractHeader(const Binary& binary);
  AbstractHeader(const AbstractHeader&) = default;
  AbstractHeader& operator=(const AbstractHeader&) = default;
  ~AbstractHeader() override;

  void accept(Visitor& visitor) const override;

  Architecture architecture() const { return architecture_; }
  ObjectType object_type() const { return object_type_; }
  uint64_t entrypoint() const { return entrypoint_; }
  Endianness endianness() const { return endianness_; }
  uint64_t modes() const { return modes_; }
  bool has_mode(Mode mode) const { return (modes_ & mode) != 0; }

 private:
  Architecture architecture_ = Architecture::ARCH_NONE;
  ObjectType object_type_ = ObjectType::OBJECT_NONE;
  uint64_t entrypoint_ = 0;
  Endianness endianness_ = Endianness::ENDIAN_NONE;
  uint64_t modes_ = 0;
};

}  // namespace morv
