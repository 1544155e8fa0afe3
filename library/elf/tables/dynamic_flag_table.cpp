// The DT_FLAGS / DT_FLAGS_1 bit names, sorted by value.
#include <array>

#include "elf/dynamic_flag.hpp"

namespace morv {
namespace {

// The first five rows are DT_FLAGS bits, the other 30 DT_FLAGS_1 bits. find_name does a binary
// search, so a new row must go in at its place by enum value and the array size must grow with it.
// A size larger than the row count would leave zeroed rows with null names at the end and break
// the order.
constexpr std::array<NameRow<DynamicFlag>, 35> DYNAMIC_FLAG_NAMES{{
    {DynamicFlag::ORIGIN, "ORIGIN"},
    {DynamicFlag::SYMBOLIC, "SYMBOLIC"},
    {DynamicFlag::TEXTREL, "TEXTREL"},
    {DynamicFlag::BIND_NOW, "BIND_NOW"},
    {DynamicFlag::STATIC_TLS, "STATIC_TLS"},
    {DynamicFlag::NOW, "NOW"},
    {DynamicFlag::GLOBAL, "GLOBAL"},
    {DynamicFlag::GROUP, "GROUP"},
    {DynamicFlag::NODELETE, "NODELETE"},
    {DynamicFlag::LOADFLTR, "LOADFLTR"},
    {DynamicFlag::INITFIRST, "INITFIRST"},
    {DynamicFlag::NOOPEN, "NOOPEN"},
    {DynamicFlag::HANDLE_ORIGIN, "HANDLE_ORIGIN"},
    {DynamicFlag::DIRECT, "DIRECT"},
    {DynamicFlag::TRANS, "TRANS"},
    {DynamicFlag::INTERPOSE, "INTERPOSE"},
    {DynamicFlag::NODEFLIB, "NODEFLIB"},
    {DynamicFlag::NODUMP, "NODUMP"},
    {DynamicFlag::CONFALT, "CONFALT"},
    {DynamicFlag::ENDFILTEE, "ENDFILTEE"},
    {DynamicFlag::DISPRELDNE, "DISPRELDNE"},
    {DynamicFlag::DISPRELPND, "DISPRELPND"},
    {DynamicFlag::NODIRECT, "NODIRECT"},
    {DynamicFlag::IGNMULDEF, "IGNMULDEF"},
    {DynamicFlag::NOKSYMS, "NOKSYMS"},
    {DynamicFlag::NOHDR, "NOHDR"},
    {DynamicFlag::EDITED, "EDITED"},
    {DynamicFlag::NORELOC, "NORELOC"},
    {DynamicFlag::SYMINTPOSE, "SYMINTPOSE"},
    {DynamicFlag::GLOBAUDIT, "GLOBAUDIT"},
    {DynamicFlag::SINGLETON, "SINGLETON"},
    {DynamicFlag::PIE, "PIE"},
    {DynamicFlag::KMOD, "KMOD"},
    {DynamicFlag::WEAKFILTER, "WEAKFILTER"},
    {DynamicFlag::NOCOMMON, "NOCOMMON"},
}};

// The same 30 flags, in the same order, as the rows from NOW onwards above. A new DT_FLAGS_1 flag
// has to be added to both arrays, or it will have a name but be missing from this list, or the
// reverse.
constexpr std::array<DynamicFlag, 30> DYNAMIC_FLAGS_1_VALUES{
    DynamicFlag::NOW,
    DynamicFlag::GLOBAL,
    DynamicFlag::GROUP,
    DynamicFlag::NODELETE,
    DynamicFlag::LOADFLTR,
    DynamicFlag::INITFIRST,
    DynamicFlag::NOOPEN,
    DynamicFlag::HANDLE_ORIGIN,
    DynamicFlag::DIRECT,
    DynamicFlag::TRANS,
    DynamicFlag::INTERPOSE,
    DynamicFlag::NODEFLIB,
    DynamicFlag::NODUMP,
    DynamicFlag::CONFALT,
    DynamicFlag::ENDFILTEE,
    DynamicFlag::DISPRELDNE,
    DynamicFlag::DISPRELPND,
    DynamicFlag::NODIRECT,
    DynamicFlag::IGNMULDEF,
    DynamicFlag::NOKSYMS,
    DynamicFlag::NOHDR,
    DynamicFlag::EDITED,
    DynamicFlag::NORELOC,
    DynamicFlag::SYMINTPOSE,
    DynamicFlag::GLOBAUDIT,
    DynamicFlag::SINGLETON,
    DynamicFlag::PIE,
    DynamicFlag::KMOD,
    DynamicFlag::WEAKFILTER,
    DynamicFlag::NOCOMMON,
};

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it.
std::span<const NameRow<DynamicFlag>> dynamic_flag_name_table() { return DYNAMIC_FLAG_NAMES; }

std::span<const DynamicFlag> dynamic_flags_1_values() { return DYNAMIC_FLAGS_1_VALUES; }

// Looks for one exact value: a mask of several flags is not split into names.
const char* dynamic_flag_name(DynamicFlag flag) { return find_name(dynamic_flag_name_table(), flag, "UNKNOWN"); }

}  // namespace morv
