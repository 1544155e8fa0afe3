/*
 * Turns relocation records into the bytes of an ELF Rel or Rela table. The encoder sizes the whole
 * buffer first, then one writer fills it front to back, each write returning where the next
 * begins. Host and target byte order are compared once, in the writer's constructor, so packing
 * works on plain host integers and swapping comes last.
 */
#include "elf/builder/relocation_records.hpp"

#include <bit>
#include <cstring>
#include <new>

#include "core/endian.hpp"
#include "core/logger.hpp"
#include "elf/relocation.hpp"

namespace morv {
namespace {

constexpr uint32_t EM_MIPS = 8;

}  // namespace

template <class ELF_T>
typename ELF_T::uint pack_r_info(const RelocationRecord& r) {
  using word_t = typename ELF_T::uint;
  const word_t raw = relocation_type_to_raw(r.type);
  if constexpr (sizeof(word_t) == 4) {
    // Only the low byte is the type: wider numbers would spill into the index.
    return static_cast<word_t>(r.symbol_index << 8) | (raw & 0xff);
  } else {
    // Each field is widened before its shift, since a 32-bit index shifted by 32 would be
    // undefined. Index 5, r_type2 0x12 and raw type 3 give 0x0000000500001203.
    const word_t extra = word_t{r.r_ssym} << 24 | word_t{r.r_type3} << 16 | word_t{r.r_type2} << 8;
    // The type stays unmasked because 64-bit machines use numbers above 255, such as AArch64's
    // 1027.
    return word_t{r.symbol_index} << 32 | extra | raw;
  }
}

template <class ELF_T>
RelocationRecordWriter<ELF_T>::RelocationRecordWriter(bool rela, bool big_endian, uint32_t e_machine)
    : rela_(rela),
      swap_(big_endian != (std::endian::native == std::endian::big)),
      mips64_le_(sizeof(typename ELF_T::uint) == 8 && e_machine == EM_MIPS && !big_endian) {}

template <class ELF_T>
uint8_t* RelocationRecordWriter<ELF_T>::write(const RelocationRecord& relocation, uint8_t* out) const {
  using word_t = typename ELF_T::uint;
  const auto offset = static_cast<word_t>(relocation.address);
  word_t info = pack_r_info<ELF_T>(relocation);
  if constexpr (sizeof(word_t) == 8) {
    // Must precede the swap in put, which reverses the finished word on a big-endian host.
    info = mips64_le_ ? mips64_r_info_to_little_endian(info) : info;
  }
  // Takes the record by value, so swapping touches only the copy; memcpy lets `out` be unaligned.
  const auto put = [&](auto record) {
    if (swap_) {
      swap_value(record);
    }
    std::memcpy(out, &record, sizeof(record));
    return out + sizeof(record);
  };
  if (rela_) {
    return put(typename ELF_T::Rela{offset, info, static_cast<typename ELF_T::sint>(relocation.addend)});
  }
  // A Rel record has no addend field, so relocation.addend is not written.
  return put(typename ELF_T::Rel{offset, info});
}

template <class ELF_T>
Result<std::vector<uint8_t>> encode_relocation_records(std::span<const RelocationRecord> records, bool rela,
                                                       bool big_endian, uint32_t e_machine) {
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(records.size() * relocation_record_size<ELF_T>(rela));
  } catch (const std::bad_alloc&) {
    log_error("Can't encode {} relocation records", records.size());
    return ErrorCode::BUILD_FAILED;
  }
  const RelocationRecordWriter<ELF_T> writer(rela, big_endian, e_machine);
  // With no records the loop never runs, so a null data() is not dereferenced.
  uint8_t* out = bytes.data();
  for (const RelocationRecord& relocation : records) {
    out = writer.write(relocation, out);
  }
  return bytes;
}

// The template bodies live in this source file, so other sources can link only the instantiations
// listed here.
template class RelocationRecordWriter<ELF32>;
template class RelocationRecordWriter<ELF64>;
template ELF32::uint pack_r_info<ELF32>(const RelocationRecord&);
template ELF64::uint pack_r_info<ELF64>(const RelocationRecord&);
template Result<std::vector<uint8_t>> encode_relocation_records<ELF32>(std::span<const RelocationRecord>, bool, bool,
                                                                       uint32_t);
template Result<std::vector<uint8_t>> encode_relocation_records<ELF64>(std::span<const RelocationRecord>, bool, bool,
                                                                       uint32_t);

}  // namespace morv
