#include "elf/builder/relocation_records.hpp"

#include <bit>

#include "core/endian.hpp"
#include "core/logger.hpp"
#include "core/output_stream.hpp"

namespace morv {

template <class ELF_T>
typename ELF_T::uint pack_r_info(uint32_t symbol_index, RelocationType type) {
  using word_t = typename ELF_T::uint;
  constexpr unsigned shift = sizeof(word_t) == 4 ? 8 : 32;
  const word_t raw = relocation_type_to_raw(type);
  // ELF32 keeps only the low byte of the type: wider numbers would spill into the index.
  const word_t type_bits = shift == 8 ? (raw & 0xff) : raw;
  return static_cast<word_t>(static_cast<word_t>(symbol_index) << shift) | type_bits;
}

template <class ELF_T>
Result<std::vector<uint8_t>> encode_relocation_records(std::span<const RelocationRecord> records, bool rela,
                                                       bool big_endian) {
  using word_t = typename ELF_T::uint;
  OutputStream out;
  out.set_swap(big_endian != (std::endian::native == std::endian::big));
  out.reserve(records.size() * relocation_record_size<ELF_T>(rela));
  for (const RelocationRecord& relocation : records) {
    const auto offset = static_cast<word_t>(relocation.address);
    const word_t info = pack_r_info<ELF_T>(relocation.symbol_index, relocation.type);
    if (rela) {
      out.write_value(typename ELF_T::Rela{offset, info, static_cast<typename ELF_T::sint>(relocation.addend)});
    } else {
      out.write_value(typename ELF_T::Rel{offset, info});
    }
  }
  if (out.failed()) {
    log_error("Can't encode {} relocation records", records.size());
    return ErrorCode::BUILD_FAILED;
  }
  return out.take();
}

template ELF32::uint pack_r_info<ELF32>(uint32_t, RelocationType);
template ELF64::uint pack_r_info<ELF64>(uint32_t, RelocationType);
template Result<std::vector<uint8_t>> encode_relocation_records<ELF32>(std::span<const RelocationRecord>, bool, bool);
template Result<std::vector<uint8_t>> encode_relocation_records<ELF64>(std::span<const RelocationRecord>, bool, bool);

}  // namespace morv
