/*
 * Reads the SDK level and two NDK texts from fixed offsets in the note's description. The
 * accessors decode again on each call and print() goes through them, so its output follows the
 * current description.
 */
#include "elf/notes/note_android_ident.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"

namespace morv {
namespace {

constexpr uint64_t NDK_VERSION_OFFSET = 4;
// The version field spans 64 bytes, from 4 up to this offset.
constexpr uint64_t NDK_BUILD_OFFSET = 68;

}  // namespace

NoteAndroidIdent::~NoteAndroidIdent() = default;

void NoteAndroidIdent::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteAndroidIdent::clone() const { return std::make_unique<NoteAndroidIdent>(*this); }

Result<uint32_t> NoteAndroidIdent::sdk() const { return read_u32(0); }

// A version without its NUL runs on into the build text, as the bytes lie.
std::string NoteAndroidIdent::ndk() const {
  Result<std::string> text = read_string(NDK_VERSION_OFFSET, 0);
  return text ? std::move(*text) : std::string();
}

std::string NoteAndroidIdent::ndk_build() const {
  Result<std::string> text = read_string(NDK_BUILD_OFFSET, 0);
  return text ? std::move(*text) : std::string();
}

std::ostream& NoteAndroidIdent::print(std::ostream& os) const {
  Note::print(os);
  Result<uint32_t> level = sdk();
  // An SDK level that cannot be read prints as 0, the same as a stored 0.
  os << fmt::format("\nSDK: {} NDK: {} NDK Build: {}", level ? *level : 0u, ndk(), ndk_build());
  return os;
}

}  // namespace morv
