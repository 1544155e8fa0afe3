/*
 * Holds the two tables behind the OS ABI names: the rows that give each member its byte and texts,
 * and the spellings accepted on the command line. A spelling leads to a member, and the member's
 * row gives the byte. The rows are indexed by enumeration value elsewhere, so their order is
 * checked at compile time.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "operations/os_abi.hpp"

namespace morv::tool {
namespace {

using K = OsAbiKind;

// A row's position is not its byte: HURD stands at index 5 with byte 4, since GNU and LINUX share
// 3.
constexpr std::array<OsAbiRow, 23> kRows{{
    {K::SYSTEMV, "SYSTEMV", 0, "System V"},
    {K::HPUX, "HPUX", 1, "HP-UX"},
    {K::NETBSD, "NETBSD", 2, "NetBSD"},
    {K::GNU, "GNU", 3, ""},
    {K::LINUX, "LINUX", 3, "Linux"},
    {K::HURD, "HURD", 4, "GNU Hurd"},
    {K::SOLARIS, "SOLARIS", 6, "Solaris"},
    {K::AIX, "AIX", 7, "AIX"},
    {K::IRIX, "IRIX", 8, "IRIX"},
    {K::FREEBSD, "FREEBSD", 9, "FreeBSD"},
    {K::TRU64, "TRU64", 10, "Tru64"},
    {K::MODESTO, "MODESTO", 11, ""},
    {K::OPENBSD, "OPENBSD", 12, "OpenBSD"},
    {K::OPENVMS, "OPENVMS", 13, "OpenVMS"},
    {K::NSK, "NSK", 14, ""},
    {K::AROS, "AROS", 15, ""},
    {K::FENIXOS, "FENIXOS", 16, ""},
    {K::CLOUDABI, "CLOUDABI", 17, ""},
    {K::C6000_ELFABI, "C6000_ELFABI", 64, ""},
    {K::AMDGPU_HSA, "AMDGPU_HSA", 64, ""},
    {K::C6000_LINUX, "C6000_LINUX", 65, ""},
    {K::ARM, "ARM", 97, ""},
    {K::STANDALONE, "STANDALONE", 255, ""},
}};

constexpr bool rows_in_enumeration_order() {
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<size_t>(kRows[i].kind) != i) {
      return false;
    }
  }
  return true;
}
// A row moved or left out stops the build here; otherwise OsAbi::of and name() would pick another
// member's row.
static_assert(rows_in_enumeration_order());

// Kept apart from the rows because several spellings can lead to one member, as "sysv" and
// "system-v" do, while some members have none.
struct OsAbiName {
  std::string_view name;
  OsAbiKind kind;
};

// The names --set-os-abi accepts, compared after lower-casing.
constexpr std::array kOsAbiNames{
    OsAbiName{"sysv", OsAbiKind::SYSTEMV},
    OsAbiName{"system v", OsAbiKind::SYSTEMV},
    OsAbiName{"system-v", OsAbiKind::SYSTEMV},
    OsAbiName{"hp-ux", OsAbiKind::HPUX},
    OsAbiName{"netbsd", OsAbiKind::NETBSD},
    OsAbiName{"gnu", OsAbiKind::GNU},
    OsAbiName{"linux", OsAbiKind::GNU},
    OsAbiName{"hurd", OsAbiKind::HURD},
    OsAbiName{"gnu hurd", OsAbiKind::HURD},
    OsAbiName{"gnu-hurd", OsAbiKind::HURD},
    OsAbiName{"solaris", OsAbiKind::SOLARIS},
    OsAbiName{"aix", OsAbiKind::AIX},
    OsAbiName{"irix", OsAbiKind::IRIX},
    OsAbiName{"freebsd", OsAbiKind::FREEBSD},
    OsAbiName{"tru64", OsAbiKind::TRU64},
    OsAbiName{"openbsd", OsAbiKind::OPENBSD},
    OsAbiName{"openvms", OsAbiKind::OPENVMS},
};

// Every accepted name is ASCII, and no other character lower-cases into ASCII letters that
// could complete one of them, so ASCII lower-casing decides the same matches.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, so each char passes through
  // unsigned char first.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

// The view points at constant static storage and stays valid for the whole run.
std::span<const OsAbiRow> os_abi_rows() { return kRows; }

// "Linux" becomes "linux", which selects GNU and so byte 3. The whole name must match, with no
// trimming, and "arm" gives nothing because that member has no accepted spelling.
std::optional<uint8_t> os_abi_byte_for_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const OsAbiName& row : kOsAbiNames) {
    if (row.name == lower) {
      return OsAbi::of(row.kind).byte();
    }
  }
  return std::nullopt;
}

}  // namespace morv::tool
