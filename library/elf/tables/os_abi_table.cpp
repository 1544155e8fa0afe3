// The OS/ABI names, sorted by value; where a value has two names the first one prints.
#include <array>

#include "elf/os_abi.hpp"

namespace morv {
namespace {

constexpr std::array<NameRow<uint8_t>, 23> OS_ABI_NAMES{{
    {0, "SYSTEMV"},
    {1, "HPUX"},
    {2, "NETBSD"},
    {3, "LINUX"},
    {3, "GNU"},
    {4, "HURD"},
    {6, "SOLARIS"},
    {7, "AIX"},
    {8, "IRIX"},
    {9, "FREEBSD"},
    {10, "TRU64"},
    {11, "MODESTO"},
    {12, "OPENBSD"},
    {13, "OPENVMS"},
    {14, "NSK"},
    {15, "AROS"},
    {16, "FENIXOS"},
    {17, "CLOUDABI"},
    {0x40, "AMDGPU_HSA"},
    {0x40, "C6000_ELFABI"},
    {0x41, "C6000_LINUX"},
    {0x61, "ARM"},
    {0xff, "STANDALONE"},
}};

}  // namespace

std::span<const NameRow<uint8_t>> os_abi_name_table() { return OS_ABI_NAMES; }

const char* os_abi_name(uint8_t os_abi) { return find_name(os_abi_name_table(), os_abi, "UNKNOWN"); }

}  // namespace morv
