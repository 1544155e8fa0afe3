// The decisions taken before any record is read: byte order and ELF class.
#include <algorithm>
#include <array>
#include <cstdint>

#include "core/logger.hpp"
#include "elf/parser/parser.hpp"

namespace morv {
namespace {

constexpr uint64_t EI_CLASS = 4;
constexpr uint64_t EI_DATA = 5;
constexpr uint64_t E_TYPE_OFFSET = 16;
constexpr uint64_t E_MACHINE_OFFSET = 18;
constexpr uint16_t ET_REL = 1;

// Machines that exist in one byte order only; their e_machine decides even against EI_DATA.
constexpr std::array<uint16_t, 7> LITTLE_ENDIAN_MACHINES = {3, 41, 62, 76, 113, 164, 258};
constexpr std::array<uint16_t, 6> BIG_ENDIAN_MACHINES = {2, 4, 22, 43, 46, 92};
// Machines of either byte order: the order in which e_machine reads as one of them decides.
constexpr std::array<uint16_t, 9> BI_ENDIAN_MACHINES = {8, 20, 21, 40, 42, 45, 50, 94, 183};

template <size_t N>
bool listed(const std::array<uint16_t, N>& machines, uint16_t machine) {
  return std::find(machines.begin(), machines.end(), machine) != machines.end();
}

// Restores the position and swap flag of a stream when the guess is done.
class StreamState {
 public:
  explicit StreamState(BinaryStream& stream)
      : stream_(stream), position_(stream.position()), swap_(stream.should_swap()) {}
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;
  ~StreamState() {
    stream_.set_position(position_);
    stream_.set_swap(swap_);
  }

 private:
  BinaryStream& stream_;
  uint64_t position_;
  bool swap_;
};

uint8_t identity_byte(const BinaryStream& stream, uint64_t index) {
  std::array<uint8_t, 16> identity{};
  if (!stream.copy_at(identity.data(), 0, identity.size())) {
    return 0;
  }
  return identity[index];
}

ElfData fixed_order(uint16_t machine) {
  if (listed(LITTLE_ENDIAN_MACHINES, machine)) {
    return ElfData::LSB;
  }
  if (listed(BIG_ENDIAN_MACHINES, machine)) {
    return ElfData::MSB;
  }
  return ElfData::NONE;
}

// The class a machine exists in, NONE for machines of both classes.
ElfClass implied_class(uint32_t machine) {
  switch (machine) {
    case 3:
    case 20:
    case 40:
      return ElfClass::ELF32;
    case 21:
    case 43:
    case 62:
    case 183:
      return ElfClass::ELF64;
    default:
      return ElfClass::NONE;
  }
}

}  // namespace

ElfData guess_endianness(BinaryStream& stream) {
  const StreamState state(stream);
  const uint8_t data = identity_byte(stream, EI_DATA);
  const ElfData ei_data = data == 1 || data == 2 ? static_cast<ElfData>(data) : ElfData::NONE;

  std::array<uint8_t, 2> bytes{};
  uint16_t m_le = 0;
  uint16_t m_be = 0;
  if (stream.copy_at(bytes.data(), E_MACHINE_OFFSET, bytes.size())) {
    m_le = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    m_be = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  }
  if (ElfData order = fixed_order(m_le); order != ElfData::NONE) {
    return order;
  }
  if (ElfData order = fixed_order(m_be); order != ElfData::NONE) {
    return order;
  }
  if (listed(BI_ENDIAN_MACHINES, m_le)) {
    return ElfData::LSB;
  }
  if (listed(BI_ENDIAN_MACHINES, m_be)) {
    return ElfData::MSB;
  }
  return ei_data;
}

std::pair<ElfClass, uint32_t> guess_elf_class(BinaryStream& stream) {
  const StreamState state(stream);
  const uint8_t class_byte = identity_byte(stream, EI_CLASS);
  const ElfClass ei_class =
      class_byte == 1 || class_byte == 2 ? static_cast<ElfClass>(class_byte) : ElfClass::NONE;
  Result<uint16_t> e_type = stream.peek_value<uint16_t>(E_TYPE_OFFSET);
  const bool is_object = e_type && *e_type == ET_REL;
  Result<uint16_t> e_machine = stream.peek_value<uint16_t>(E_MACHINE_OFFSET);
  if (!e_machine) {
    return {ei_class, 0};
  }
  const uint32_t machine = *e_machine;
  const ElfClass implied = implied_class(machine);
  if (implied == ElfClass::NONE) {
    return {ei_class, machine};
  }
  if (ei_class == ElfClass::NONE) {
    return {implied, machine};
  }
  if (ei_class == implied || is_object) {
    return {ei_class, machine};
  }
  // x32 and ILP32: ELF32 files of machines that are otherwise 64-bit.
  if (ei_class == ElfClass::ELF32 && (machine == 62 || machine == 183)) {
    return {ElfClass::ELF32, machine};
  }
  log_warn("ELF class from machine type ('{}') does not match ELF class from e_ident ('{}'). "
           "The binary has been likely modified.",
           elf_class_name(implied), elf_class_name(ei_class));
  return {implied, machine};
}

}  // namespace morv
