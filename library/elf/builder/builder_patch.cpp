// The builder's writes at an address. Unlike Binary::patch_address it reports its outcome: a
// table whose bytes could not be stored must fail the build, or the dynamic entries would
// describe bytes that were never written.
#include "core/bounds.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"

namespace morv {

Status Builder::patch_address(uint64_t address, const std::vector<uint8_t>& bytes) {
  Result<Binary::PatchTarget> target = binary_.find_patch_target(address, false);
  if (!target) {
    return ErrorCode::BUILD_FAILED;
  }
  if (!range_in_bounds(target->position, bytes.size(), target->bytes.size())) {
    log_error("The table of 0x{:x} bytes at 0x{:x} runs past the end of the part that holds it", bytes.size(),
              address);
    return ErrorCode::BUILD_FAILED;
  }
  // A rebuilt table mostly equals the file's: its pages stay the file's own.
  binary_.store_patch(*target, bytes);
  return {};
}

// The target is found here, on the calling thread, where a failure may be logged; the parts
// then only store, each over pages no other part touches.
void Builder::patch_address_in_parts(uint64_t address, uint64_t size, const PartEncoder& encode) {
  Result<Binary::PatchTarget> target = binary_.find_patch_target(address, false);
  if (!target) {
    return;
  }
  const std::span<uint8_t> bytes = target->bytes;
  const uint64_t position = target->position;
  if (!range_in_bounds(position, size, bytes.size())) {
    log_error("The patch value ({} bytes @0x{:x}) is out of bounds of the segment (limit: 0x{:x})", size, position,
              bytes.size());
    return;
  }
  store_in_parts(bytes.data() + position, size, encode, [this, bytes, position](uint64_t at, std::span<const uint8_t> part) {
    binary_.store_patch(Binary::PatchTarget{bytes, position + at}, part);
  });
}

}  // namespace morv
