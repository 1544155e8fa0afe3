/*
 * Reads notes from a stream and builds each as the class that fits its kind. Note::parse takes the
 * header words, name and description and hands them to create_from_raw, which resolves the kind
 * and calls create; when either step fails, the bytes are kept in a plain note of kind UNKNOWN.
 * create works from the kind alone, deriving owner and raw type from it, so it also serves notes
 * made in memory. Description bytes stay in file order and are swapped only when a value is read,
 * which is why the byte order is passed along with them.
 */
#include "elf/note.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <new>

#include "core/binary_stream.hpp"
#include "core/bounds.hpp"
#include "core/endian.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "core/visitor.hpp"
#include "elf/notes/note_android_ident.hpp"
#include "elf/notes/note_core_auxv.hpp"
#include "elf/notes/note_core_file.hpp"
#include "elf/notes/note_core_prpsinfo.hpp"
#include "elf/notes/note_core_prstatus.hpp"
#include "elf/notes/note_core_siginfo.hpp"
#include "elf/notes/note_gnu_abi_tag.hpp"
#include "elf/notes/note_gnu_property_type0.hpp"
#include "elf/notes/note_qnx_stack.hpp"

namespace morv {
namespace {

// Larger descriptions are kept only up to this size; the rest is skipped.
constexpr uint64_t MAX_DESCRIPTION_SIZE = 0x100000;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. The 64-bit argument keeps a 32-bit size
// near its maximum from wrapping to 0.
constexpr uint64_t align4(uint64_t value) { return (value + 3) & ~uint64_t{3}; }

// Reads the description and moves the position past it: the kept bytes are at most
// MAX_DESCRIPTION_SIZE, but the position goes past the whole padded description so that the
// next note is read where it lies. The description keeps the length n_descsz gives it, so a
// rewrite writes the same descsz back.
std::vector<uint8_t> read_description(BinaryStream& stream, uint32_t descsz) {
  std::vector<uint8_t> description;
  if (descsz == 0) {
    return description;
  }
  // With n_descsz 6 and 100 bytes left, 6 bytes are kept and the position moves by 8. With
  // n_descsz 20 and only 10 bytes left, whole_words is 8, so 8 bytes are kept and the position
  // moves by 8.
  const uint64_t start = stream.position();
  const uint64_t available = start < stream.size() ? stream.size() - start : 0;
  const uint64_t whole_words = available & ~uint64_t{3};
  // A description cut by the end of the data keeps the whole words there are.
  const uint64_t kept = std::min({uint64_t{descsz}, MAX_DESCRIPTION_SIZE, whole_words});
  // A failed read gives an empty description instead of failing the note; its name and type are
  // still kept.
  if (kept > 0 && !stream.read_data(description, kept).ok()) {
    description.clear();
  }
  // Set from the start, not from where the read ended, because a description above the size limit
  // was read only in part.
  stream.set_position(start + std::min(align4(descsz), whole_words));
  stream.align_to(4);
  return description;
}

// The fields are read in file order: n_namesz, n_descsz, n_type, name, padding, description. Each
// read depends on the position the one before it left.
std::unique_ptr<Note> parse_note(BinaryStream& stream, const std::string& section_name, uint32_t e_type,
                                 uint32_t e_machine, uint32_t elf_class) {
  Result<uint32_t> namesz = stream.read_value<uint32_t>();
  if (!namesz) {
    return nullptr;
  }
  Result<uint32_t> descsz = stream.read_value<uint32_t>();
  if (!descsz) {
    return nullptr;
  }
  Result<uint32_t> n_type = stream.read_value<uint32_t>();
  if (!n_type) {
    return nullptr;
  }
  // The 12 header bytes are already consumed here, so a null result does not mean the stream is
  // where it was.
  if (*namesz == 0) {
    return nullptr;
  }
  std::vector<uint8_t> name_bytes;
  if (!stream.read_data(name_bytes, *namesz).ok()) {
    log_error("Can't read note name");
    return nullptr;
  }
  stream.align_to(4);
  // All n_namesz bytes are the name, its terminator and anything behind it included.
  std::string name(name_bytes.begin(), name_bytes.end());
  std::vector<uint8_t> description = read_description(stream, *descsz);
  // A stream that swaps holds the order opposite to the host's. On a little-endian host, swapping
  // gives false != true, so the data is big-endian; without swapping it is little-endian.
  const bool big_endian = HOST_IS_BIG_ENDIAN != stream.should_swap();
  return Note::create_from_raw(name, *n_type, description, section_name, e_type, e_machine, elf_class, big_endian);
}

}  // namespace

Note::Note(std::string name, NoteType type, uint32_t raw_type, std::vector<uint8_t> description,
           std::string section_name, bool big_endian)
    : name_(std::move(name)),
      type_(type),
      raw_type_(raw_type),
      description_(std::move(description)),
      section_name_(std::move(section_name)),
      big_endian_(big_endian) {}

Note::~Note() = default;

std::unique_ptr<Note> Note::parse(BinaryStream& stream, const std::string& section_name, uint32_t e_type,
                                  uint32_t e_machine, uint32_t elf_class) {
  // The name's length comes straight from the file and can ask for almost 4 GiB. A failed
  // allocation ends as a null note here and does not reach the caller as an exception.
  try {
    return parse_note(stream, section_name, e_type, e_machine, elf_class);
  } catch (const std::bad_alloc&) {
    log_error("Can't allocate the note");
    return nullptr;
  }
}

std::unique_ptr<Note> Note::create_from_raw(const std::string& name, uint32_t raw_type,
                                            const std::vector<uint8_t>& description, const std::string& section_name,
                                            uint32_t e_type, uint32_t e_machine, uint32_t elf_class,
                                            bool big_endian) {
  Result<NoteType> kind = note_type_from_raw(e_type, raw_type, name);
  if (kind) {
    // Name and description are passed as copies, not moved, because the fallback below still needs
    // them when create returns nothing.
    std::unique_ptr<Note> typed = create(name, *kind, description, section_name, e_machine, elf_class, big_endian);
    if (typed != nullptr) {
      return typed;
    }
  }
  // A note that cannot be typed is kept as read, so that nothing of the file is lost.
  return std::make_unique<Note>(name, NoteType::UNKNOWN, raw_type, description, section_name, big_endian);
}

namespace {

// Cuts at the first NUL: a name read as "GNU" plus its terminator becomes "GNU". Without a NUL,
// find returns npos and the whole text is kept.
std::string c_text(const std::string& text) { return text.substr(0, text.find('\0')); }

// The owner a note of this kind gets: the kind's own, or the given one for the kinds any
// owner may use. Nothing when neither exists.
Result<std::string> resolve_owner(const std::string& name, NoteType type) {
  Result<std::string> owner = note_owner_name(type);
  if (!owner) {
    if (name.empty()) {
      log_error("Note owner name can't be resolved!");
      return ErrorCode::LOOKUP_FAILED;
    }
    return name;
  }
  // A differing owner is only warned about; the kind's own owner is used all the same. The
  // comparison stops at the first NUL, so the terminator of a name read from a file does not count
  // as a difference.
  if (!name.empty() && c_text(name) != *owner) {
    log_warn("The note owner of '{}' should be '{}' while '{}' is provided", note_type_name(type), *owner,
             c_text(name));
  }
  return owner;
}

// The kinds whose description layout depends on the machine and the ELF class.
bool has_valid_context(NoteType type, uint32_t e_machine, uint32_t elf_class) {
  // 1 and 2 are ELFCLASS32 and ELFCLASS64. Failing here makes create return nothing, and for a
  // note read from a file create_from_raw then keeps it as UNKNOWN.
  if (elf_class != 1 && elf_class != 2) {
    log_warn("{} requires a valid ELF class", note_type_name(type));
    return false;
  }
  if (e_machine == 0) {
    log_warn("{} requires a valid architecture", note_type_name(type));
    return false;
  }
  return true;
}

std::unique_ptr<Note> make_context_note(NoteType type, std::string owner, uint32_t raw, std::vector<uint8_t> desc,
                                        std::string section_name, uint32_t e_machine, uint32_t elf_class,
                                        bool big_endian) {
  if (!has_valid_context(type, e_machine, elf_class)) {
    return nullptr;
  }
  switch (type) {
    case NoteType::GNU_PROPERTY_TYPE_0:
      return std::make_unique<NoteGnuPropertyType0>(e_machine, elf_class, std::move(owner), raw, std::move(desc),
                                                    std::move(section_name), big_endian);
    case NoteType::CORE_PRSTATUS:
      return std::make_unique<NoteCorePrstatus>(e_machine, elf_class, std::move(owner), raw, std::move(desc),
                                                big_endian);
    case NoteType::CORE_PRPSINFO:
      return std::make_unique<NoteCorePrpsinfo>(e_machine, elf_class, std::move(owner), raw, std::move(desc),
                                                big_endian);
    case NoteType::CORE_AUXV:
      return std::make_unique<NoteCoreAuxv>(e_machine, elf_class, std::move(owner), raw, std::move(desc),
                                            big_endian);
    // Stands for CORE_FILE, the one kind left of those create sends here. A new kind added to that
    // list needs its own case above, or it would be built as a NoteCoreFile.
    default:
      return std::make_unique<NoteCoreFile>(e_machine, elf_class, std::move(owner), raw, std::move(desc),
                                            big_endian);
  }
}

}  // namespace

std::unique_ptr<Note> Note::create(std::string name, NoteType type, std::vector<uint8_t> description,
                                   std::string section_name, uint32_t e_machine, uint32_t elf_class,
                                   bool big_endian) {
  Result<std::string> owner = resolve_owner(name, type);
  if (!owner) {
    return nullptr;
  }
  // The raw type is looked up with the owner as well as the kind, so the owner has to be resolved
  // first.
  Result<uint32_t> raw = note_type_to_raw_for_owner(*owner, type);
  if (!raw) {
    log_error("Can't determine the raw type of note '{}' for the owner '{}'", note_type_name(type), c_text(*owner));
    return nullptr;
  }
  // A build attribute's owner text carries the attribute itself, NUL bytes included.
  std::string owner_name = (type == NoteType::GNU_BUILD_ATTRIBUTE_OPEN || type == NoteType::GNU_BUILD_ATTRIBUTE_FUNC)
                               ? std::move(*owner)
                               : c_text(*owner);
  switch (type) {
    case NoteType::GNU_ABI_TAG:
      return std::make_unique<NoteGnuAbiTag>(std::move(owner_name), *raw, std::move(description),
                                             std::move(section_name), big_endian);
    case NoteType::CORE_SIGINFO:
      return std::make_unique<NoteCoreSiginfo>(std::move(owner_name), *raw, std::move(description),
                                               std::move(section_name), big_endian);
    case NoteType::ANDROID_IDENT:
      return std::make_unique<NoteAndroidIdent>(std::move(owner_name), *raw, std::move(description),
                                                std::move(section_name), big_endian);
    case NoteType::QNX_STACK:
      return std::make_unique<NoteQnxStack>(std::move(owner_name), *raw, std::move(description),
                                            std::move(section_name), big_endian);
    // These five need the machine and class to lay out their description; the kinds above are
    // built without them, so they work with both left at 0.
    case NoteType::GNU_PROPERTY_TYPE_0:
    case NoteType::CORE_PRSTATUS:
    case NoteType::CORE_PRPSINFO:
    case NoteType::CORE_AUXV:
    case NoteType::CORE_FILE:
      return make_context_note(type, std::move(owner_name), *raw, std::move(description), std::move(section_name),
                               e_machine, elf_class, big_endian);
    // Kinds without a class of their own keep their resolved type in a plain Note, unlike the
    // UNKNOWN ones of create_from_raw.
    default:
      return std::make_unique<Note>(std::move(owner_name), type, *raw, std::move(description),
                                    std::move(section_name), big_endian);
  }
}

void Note::accept(Visitor& visitor) const { visitor.visit(*this); }

// Copies as a plain Note. A derived class has to override this, or its clone would lose the
// derived part.
std::unique_ptr<Note> Note::clone() const { return std::make_unique<Note>(*this); }

std::ostream& Note::print(std::ostream& os) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name_.data());
  // The whole name goes through printable_string because it may hold NUL bytes, and only the first
  // 10 description bytes are shown.
  os << fmt::format("{}(0x{:04x}) '{}' [{}]", note_type_name(type_), raw_type_,
                    printable_string(std::span<const uint8_t>(bytes, name_.size())), hex_dump(description_, 10));
  return os;
}

std::ostream& operator<<(std::ostream& os, const Note& note) { return note.print(os); }

uint64_t Note::size() const {
  const uint64_t namesz = name_.size() + 1;
  return align4(12 + align4(namesz) + description_.size());
}

Result<uint8_t> Note::read_u8(uint64_t offset) const {
  if (offset >= description_.size()) {
    return ErrorCode::READ_FAILED;
  }
  return description_[offset];
}

namespace {

template <class T>
Result<T> read_scalar(const std::vector<uint8_t>& bytes, uint64_t offset, bool big_endian) {
  // Checked before the copy, since offsets may come from the file's own data; a value that lies
  // partly behind the end fails as a whole.
  if (!range_in_bounds(offset, sizeof(T), bytes.size())) {
    return ErrorCode::READ_FAILED;
  }
  T value = 0;
  // memcpy because the offset need not be aligned for T.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  // Swaps only when the description's order differs from the host's: the bytes 00 00 00 01 of a
  // big-endian note read as 1 on either kind of host.
  if (big_endian != HOST_IS_BIG_ENDIAN) {
    swap_endian(value);
  }
  return value;
}

}  // namespace

Result<uint32_t> Note::read_u32(uint64_t offset) const {
  return read_scalar<uint32_t>(description_, offset, big_endian_);
}

Result<uint64_t> Note::read_u64(uint64_t offset) const {
  return read_scalar<uint64_t>(description_, offset, big_endian_);
}

Result<std::string> Note::read_string(uint64_t offset, uint64_t max_length) const {
  SpanStream stream(description_.data(), description_.size());
  // 0 is turned into the largest length, so the text is then bounded by the description alone.
  return stream.peek_cstring_at(offset, max_length == 0 ? UINT64_MAX : max_length);
}

std::string hex_dump(std::span<const uint8_t> bytes, size_t count) {
  if (bytes.empty()) {
    return {};
  }
  // At least 1 from here on, as empty input has returned; the pop_back below relies on it.
  const size_t shown = (count == 0 || count > bytes.size()) ? bytes.size() : count;
  std::string out;
  out.reserve(shown * 3 + 3);
  for (size_t i = 0; i < shown; ++i) {
    out += fmt::format("{:02x} ", bytes[i]);
  }
  // Each byte leaves a space behind it. For 0a ff with count 1 that space separates the dots,
  // giving "0a ..."; with count 0 both bytes are shown and the last space is removed, giving "0a
  // ff".
  if (shown < bytes.size()) {
    out += "...";
  } else {
    out.pop_back();
  }
  return out;
}

}  // namespace morv
