#include "elf/builder/relocation_records.hpp"

#include <bit>

#include "core/endian.hpp"
#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/relocation.hpp"

namespace morv {

template <class ELF_T>
typename ELF_T::uint pack_r_info(const RelocationRecord& r) {
  using word_t = typename ELF_T::uint;
  const word_t raw = relocation_type_to_raw(r.type);
  if constexpr (sizeof(word_t) == 4) {
    // Only the low byte is the type: wider numbers would spill into the index.
    return static_cast<word_t>(r.symbol_index << 8) | (raw & 0xff);
  } else {
    const word_t extra = word_t{r.r_ssym} << 24 | word_t{r.r_type3} << 16 | word_t{r.r_type2} << 8;
    return word_t{r.symbol_index} << 32 | extra | raw;
  }
}

template <class ELF_T>
Result<std::vector<uint8_t>> encode_relocation_records(std::span<const RelocationRecord> records, bool rela,
                                                       bool big_endian, uint32_t e_machine) {
  using word_t = typename ELF_T::uint;
  constexpr uint32_t EM_MIPS = 8;
  const bool mips64_le = sizeof(word_t) == 8 && e_machine == EM_MIPS && !big_endian;
  OutputStream out;
  out.set_swap(big_endian != (std::endian::native == std::endian::big));
  out.reserve(records.size() * relocation_record_size<ELF_T>(rela));
  for (const RelocationRecord& relocation : records) {
    const auto offset = static_cast<word_t>(relocation.address);
    word_t info = pack_r_info<ELF_T>(relocation);
    if constexpr (sizeof(word_t) == 8) {
      info = mips64_le ? mips64_r_info_to_little_endian(info) : info;
    }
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

template ELF32::uint pack_r_info<ELF32>(const RelocationRecord&);
template ELF64::uint pack_r_info<ELF64>(const RelocationRecord&);
template Result<std::vector<uint8_t>> encode_relocation_records<ELF32>(std::span<const RelocationRecord>, bool, bool,
                                                                       uint32_t);
template Result<std::vector<uint8_t>> encode_relocation_records<ELF64>(std::span<const RelocationRecord>, bool, bool,
                                                                       uint32_t);

}  // namespace morv
