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

}  // namespace morv
