#include "elf/builder/relr_encoder.hpp"

#include <algorithm>
#include <bit>

#include "core/elf_records.hpp"
#include "core/endian.hpp"
#include "core/logger.hpp"
#include "core/output_stream.hpp"

namespace morv {

namespace {

// One bitmap word over the addresses from `next`, counted from `base`; `next` moves past the
// addresses it takes. An address the bitmap already holds (a duplicate) is left for an address
// word of its own, so the loader still applies it twice.
template <class word_t>
word_t take_bitmap(const std::vector<uint64_t>& addresses, size_t& next, uint64_t base) {
  constexpr uint64_t w = sizeof(word_t);
  constexpr uint64_t span = (8 * w - 1) * w;
  word_t bitmap = 0;
  while (next < addresses.size()) {
    const uint64_t d = addresses[next] - base;  // an address below base wraps and ends the bitmap
    if (d > span - 1 || d % w != 0) {
      break;
    }
    const auto bit = static_cast<word_t>(word_t{1} << (d / w));
    if ((bitmap & bit) != 0) {
      break;
    }
    bitmap |= bit;
    ++next;
  }
  return bitmap;
}

}  // namespace

template <class ELF_T>
Result<std::vector<uint8_t>> encode_relr(std::vector<uint64_t> addresses, bool big_endian) {
  using word_t = typename ELF_T::uint;
  constexpr uint64_t w = sizeof(word_t);
  constexpr uint64_t span = (8 * w - 1) * w;
  std::sort(addresses.begin(), addresses.end());
  OutputStream out;
  out.set_swap(big_endian != (std::endian::native == std::endian::big));
  size_t next = 0;
  while (next < addresses.size()) {
    const uint64_t address = addresses[next++];
    if ((address & 1) != 0) {
      log_error("The relative relocation at 0x{:x} is not word aligned and can't be stored as RELR", address);
      return ErrorCode::BUILD_FAILED;
    }
    out.write_value(static_cast<word_t>(address));
    for (uint64_t base = address + w; next < addresses.size(); base += span) {
      const word_t bitmap = take_bitmap<word_t>(addresses, next, base);
      if (bitmap == 0) {
        break;
      }
      out.write_value(static_cast<word_t>(static_cast<word_t>(bitmap << 1) | 1));
    }
  }
  if (out.failed()) {
    log_error("Can't encode the RELR table of {} relocations", addresses.size());
    return ErrorCode::BUILD_FAILED;
  }
  return out.take();
}

template Result<std::vector<uint8_t>> encode_relr<ELF32>(std::vector<uint64_t>, bool);
template Result<std::vector<uint8_t>> encode_relr<ELF64>(std::vector<uint64_t>, bool);

}  // namespace morv
