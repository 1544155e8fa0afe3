#include <array>

#include "operations/os_abi.hpp"

namespace morv::tool {
namespace {

using K = OsAbiKind;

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
static_assert(rows_in_enumeration_order());

}  // namespace

std::span<const OsAbiRow> os_abi_rows() { return kRows; }

}  // namespace morv::tool
