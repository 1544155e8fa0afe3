/*
 * Turns the two compact relocation tables, RELR and Android packed, into Relocation objects of
 * purpose DYNAMIC and appends them to the Binary. The RELR path peeks at fixed-size words and
 * rebuilds addresses from them; the packed path reads a sequence of SLEB128 numbers, moving the
 * stream and putting its position back at the end. In both, a relocation must first be admitted by
 * the table's TableCap and then accepted by append_relocation, and a refusal by either ends the
 * table. Packed groups must be decoded in file order, because PackedState carries the offset and
 * addend from one group into the next.
 */
#include "elf/parser/parse_packed_relocations.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/parser/parse_relocations.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "elf/segment.hpp"

namespace morv {

RelocationType relr_relocation_type(uint32_t e_machine) {
  switch (e_machine) {
    case 3:  // I386
    case 6:  // IAMCU
      return relocation_type(RelocationGroup::I386, 8);
    case 20:  // PPC
      return relocation_type(RelocationGroup::PPC, 22);
    case 21:  // PPC64
      return relocation_type(RelocationGroup::PPC64, 22);
    case 40:  // ARM
      return relocation_type(RelocationGroup::ARM, 23);
    case 62:  // X86_64
      return relocation_type(RelocationGroup::X86_64, 8);
    case 164:  // HEXAGON
      return relocation_type(RelocationGroup::HEXAGON, 35);
    case 183:  // AARCH64
      return relocation_type(RelocationGroup::AARCH64, 1027);
    // expand_relr does not test for UNKNOWN, so on other machines the relocations are still made,
    // with that type.
    default:
      return RelocationType::UNKNOWN;
  }
}

uint64_t packed_relocation_cap(const Binary& binary, uint64_t file_size, uint64_t word_size, bool file_backed) {
  constexpr uint64_t FLOOR = 65'536;
  uint64_t image = file_size;
  uint64_t memory = 0;
  for (const auto& segment : binary.segments()) {
    if (!file_backed && segment->type() == SegmentType::LOAD) {
      // The sum sticks at UINT64_MAX, since a wrapped total would give a tiny image and a cap that
      // is too low.
      memory = segment->virtual_size() > UINT64_MAX - memory ? UINT64_MAX : memory + segment->virtual_size();
    }
  }
  image = std::max(image, memory);
  // With 8-byte words, an image of 100,000 bytes gives 12,500 and is raised to 65,536; 8 MiB gives
  // 1,048,576; 32 MiB gives 4,194,304 and is cut to 3,000,000. word_size must not be zero.
  return std::clamp(image / word_size, FLOOR, MAX_PACKED_RELOCATIONS);
}

namespace {

// Counts the relocations one table makes and says, once, when the cap is reached.
class TableCap {
 public:
  TableCap(const char* table, uint64_t offset, uint64_t cap) : table_(table), offset_(offset), cap_(cap) {}

  // False, after the warning, once the table has made all it may.
  bool admit() {
    if (made_ < cap_) {
      ++made_;
      return true;
    }
    // The warning appears once only because the callers stop at the first false; another call
    // would log it again.
    log_warn("The {} table at 0x{:x} makes more than {} relocations; the rest is not read", table_, offset_, cap_);
    return false;
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* table_;
  uint64_t offset_;
  uint64_t cap_;
  uint64_t made_ = 0;
};

// Makes the relative relocations of the RELR words in [offset, end), until a word cannot be
// read or the cap is reached. Addresses wrap in the class's word width, as the loader's do.
template <class ELF_T>
void expand_relr(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t end) {
  using word_t = typename ELF_T::uint;
  constexpr word_t w = sizeof(word_t);
  constexpr unsigned bits = 8 * sizeof(word_t);
  const RelocationType type = relr_relocation_type(static_cast<uint32_t>(binary.header().machine_type()));
  TableCap cap("RELR", offset, packed_relocation_cap(binary, stream.size(), w, true));
  auto make = [&](word_t address) {
    if (!cap.admit()) {
      return false;
    }
    auto relocation = std::make_unique<Relocation>(address, type, RelocationEncoding::RELR);
    relocation->set_purpose(RelocationPurpose::DYNAMIC);
    return append_relocation(binary, std::move(relocation));
  };
  // The address of the first word the next bitmap describes. A table that opens with a bitmap
  // counts from address 0.
  word_t where = 0;
  for (uint64_t position = offset; position < end; position += w) {
    Result<word_t> word = stream.peek_value<word_t>(position);
    if (!word) {
      return;
    }
    // An even word is an address: it gets a relocation itself, and a following bitmap starts one
    // word after it.
    if ((*word & 1) == 0) {
      if (!make(*word)) {
        return;
      }
      where = static_cast<word_t>(*word + w);
      continue;
    }
    // Bit 0 only marks the word as a bitmap, so bit i stands for the word at where + (i - 1) * w.
    // With 8-byte words, 0x1000 followed by 0xb gives 0x1000, then 0x1008 (bit 1) and 0x1018 (bit
    // 3). Afterwards where moves on by 63 words to 0x1200, even past clear bits, so that
    // consecutive bitmaps join up.
    for (unsigned i = 1; i < bits; ++i) {
      if (((*word >> i) & 1) != 0 && !make(static_cast<word_t>(where + (i - 1) * w))) {
        return;
      }
    }
    where = static_cast<word_t>(where + (bits - 1) * w);
  }
}

}  // namespace

template <class ELF_T>
Status parse_relr_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size) {
  // A size that wraps past the end of the address space names no table.
  if (size != 0 && offset <= UINT64_MAX - size) {
    expand_relr<ELF_T>(stream, binary, offset, offset + size);
  }
  // An empty range, an unreadable word or a reached cap also ends in success, with the relocations
  // made so far kept.
  return {};
}

namespace {

// A grouped field is stored once, ahead of the group's relocations; an ungrouped one is stored
// with each relocation. GROUPED_BY_ADDEND has no effect without GROUP_HAS_ADDEND.
constexpr uint64_t GROUPED_BY_INFO = 0x1;
constexpr uint64_t GROUPED_BY_OFFSET_DELTA = 0x2;
constexpr uint64_t GROUPED_BY_ADDEND = 0x4;
constexpr uint64_t GROUP_HAS_ADDEND = 0x8;

// The decoder's running state. Every sum is taken in unsigned 64-bit arithmetic, which wraps
// as the format intends and never overflows a signed type.
struct PackedState {
  BinaryStream& stream;
  Binary& binary;
  bool link_dynamic_symbols;
  // One count for the whole table, not for each group.
  TableCap cap;
  uint64_t r_offset = 0;
  uint64_t addend = 0;

  // A number inside a group that cannot be read counts as 0.
  uint64_t number() {
    // A negative delta becomes its two's complement value, so adding it steps backwards: -8 takes
    // 0x1010 to 0x1008.
    Result<int64_t> value = stream.read_sleb128();
    return value ? static_cast<uint64_t>(*value) : 0;
  }
};

template <class ELF_T>
bool make_packed(PackedState& s, uint64_t r_info) {
  if (!s.cap.admit()) {
    return false;
  }
  typename ELF_T::Rela record{};
  record.r_offset = static_cast<typename ELF_T::uint>(s.r_offset);
  record.r_info = static_cast<typename ELF_T::uint>(r_info);
  // The inner cast cuts the sum to the class's word and the outer one gives it its sign back: for
  // ELF32, 0xfffffffffffffffc becomes 0xfffffffc and then -4.
  record.r_addend = static_cast<decltype(record.r_addend)>(static_cast<typename ELF_T::uint>(s.addend));
  auto relocation = std::make_unique<Relocation>(record, RelocationPurpose::DYNAMIC, RelocationEncoding::ANDROID_PACKED,
                                                 static_cast<uint32_t>(s.binary.header().machine_type()));
  link_table_symbol(*relocation, s.binary, s.link_dynamic_symbols);
  return append_relocation(s.binary, std::move(relocation));
}

// One group of `count` relocations; false when the table must end here.
template <class ELF_T>
bool decode_group(PackedState& s, uint64_t count) {
  Result<int64_t> flag_value = s.stream.read_sleb128();
  if (!flag_value) {
    log_error("Can't read group flag");
    return false;
  }
  const uint64_t flags = static_cast<uint64_t>(*flag_value);
  const bool has_addend = (flags & GROUP_HAS_ADDEND) != 0;
  const bool addend_grouped = (flags & GROUPED_BY_ADDEND) != 0;
  // These reads consume the stream, so their order is the format's: offset delta, info, then
  // addend.
  const uint64_t group_delta = (flags & GROUPED_BY_OFFSET_DELTA) != 0 ? s.number() : 0;
  const uint64_t group_info = (flags & GROUPED_BY_INFO) != 0 ? s.number() : 0;
  if (has_addend && addend_grouped) {
    // A grouped addend is itself a delta on the running addend, applied once and shared by the
    // whole group.
    s.addend += s.number();
  }
  if (!has_addend) {
    // Clears what earlier groups left, so these records carry 0 and a later group with addends
    // starts again from 0.
    s.addend = 0;
  }
  for (uint64_t i = 0; i < count; ++i) {
    // number() yields 0 when a read fails, so without this test a large count would go on making
    // relocations from zeros until the cap.
    if (s.stream.position() >= s.stream.size()) {
      return true;  // the next group's size cannot be read and ends the table
    }
    // The delta is added before the record is made, so the header's offset is a base and not the
    // first address. From 0x1000, a group of 3 with a grouped delta of 8 gives 0x1008, 0x1010 and
    // 0x1018.
    s.r_offset += (flags & GROUPED_BY_OFFSET_DELTA) != 0 ? group_delta : s.number();
    const uint64_t r_info = (flags & GROUPED_BY_INFO) != 0 ? group_info : s.number();
    if (has_addend && !addend_grouped) {
      s.addend += s.number();
    }
    if (!make_packed<ELF_T>(s, r_info)) {
      return false;
    }
  }
  return true;
}

// "APS2", then the count and the first r_offset; READ_FAILED after the message when not.
Status read_packed_header(BinaryStream& stream, uint64_t& count, uint64_t& r_offset) {
  std::array<uint8_t, 4> magic{};
  for (uint8_t& byte : magic) {
    Result<uint8_t> value = stream.read_value<uint8_t>();
    // An unreadable byte becomes 0, which matches no magic character, so a short stream fails the
    // comparison below.
    byte = value ? *value : 0;
  }
  if (magic != std::array<uint8_t, 4>{'A', 'P', 'S', '2'}) {
    log_error("Invalid Android packed relocation magic header: {} {} {} {}", static_cast<char>(magic[0]),
              static_cast<char>(magic[1]), static_cast<char>(magic[2]), static_cast<char>(magic[3]));
    return ErrorCode::READ_FAILED;
  }
  Result<int64_t> n = stream.read_sleb128();
  if (!n) {
    log_error("Can't read number of relocations");
    return ErrorCode::READ_FAILED;
  }
  Result<int64_t> first = stream.read_sleb128();
  if (!first) {
    log_error("Can't read offset");
    return ErrorCode::READ_FAILED;
  }
  // The outputs are written only once the whole header has been read; on failure the caller's
  // values stay as they were.
  count = static_cast<uint64_t>(*n);
  r_offset = static_cast<uint64_t>(*first);
  return {};
}

}  // namespace

template <class ELF_T>
Status parse_packed_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size,
                                bool link_dynamic_symbols) {
  if (size <= 3) {
    log_error("Invalid Android packed relocation header");
    return ErrorCode::READ_FAILED;
  }
  const uint64_t saved = stream.position();
  stream.set_position(offset);
  const uint64_t cap = packed_relocation_cap(binary, stream.size(), sizeof(typename ELF_T::uint), false);
  PackedState state{stream, binary, link_dynamic_symbols, TableCap("Android packed relocation", offset, cap)};
  uint64_t remaining = 0;
  Status header = read_packed_header(stream, remaining, state.r_offset);
  while (header.ok() && remaining != 0) {
    Result<int64_t> group_size = stream.read_sleb128();
    // A negative size turns into a huge unsigned number, which ends the table unless the remaining
    // count is as large. A size of 0 makes nothing, but its numbers are still consumed, so the
    // loop advances.
    if (!group_size || remaining < static_cast<uint64_t>(*group_size)) {
      break;
    }
    remaining -= static_cast<uint64_t>(*group_size);
    if (!decode_group<ELF_T>(state, static_cast<uint64_t>(*group_size))) {
      break;
    }
  }
  // Every way out of the loop, and a bad header too, passes here, so the caller gets its position
  // back.
  stream.set_position(saved);
  return header;
}

template <class ELF_T>
Status Parser::parse_relr_relocations(uint64_t offset, uint64_t size) {
  return morv::parse_relr_relocations<ELF_T>(*stream_, *binary_, offset, size);
}

template <class ELF_T>
Status Parser::parse_packed_relocations(uint64_t offset, uint64_t size) {
  return morv::parse_packed_relocations<ELF_T>(*stream_, *binary_, offset, size, config_.with_dynamic_symbols);
}

// The template bodies are in this source file, so other sources can link only to the
// instantiations listed here; a new class traits type needs its own lines.
template Status parse_relr_relocations<ELF32>(BinaryStream&, Binary&, uint64_t, uint64_t);
template Status parse_relr_relocations<ELF64>(BinaryStream&, Binary&, uint64_t, uint64_t);
template Status parse_packed_relocations<ELF32>(BinaryStream&, Binary&, uint64_t, uint64_t, bool);
template Status parse_packed_relocations<ELF64>(BinaryStream&, Binary&, uint64_t, uint64_t, bool);
template Status Parser::parse_relr_relocations<ELF32>(uint64_t, uint64_t);
template Status Parser::parse_relr_relocations<ELF64>(uint64_t, uint64_t);
template Status Parser::parse_packed_relocations<ELF32>(uint64_t, uint64_t);
template Status Parser::parse_packed_relocations<ELF64>(uint64_t, uint64_t);

}  // namespace morv
