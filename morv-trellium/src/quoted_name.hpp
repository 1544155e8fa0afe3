#pragma once
// The quoted form of a file name in messages: "a\tb\xFF".
#include <string>
#include <string_view>

namespace morv::tool {

// The bytes in double quotes. Valid UTF-8 stays as it is except for the escapes \t \r \n \0
// \\ \" \', and \u{x} for other non-printable characters and combining marks; each byte that
// is not part of valid UTF-8 becomes \xHH.
std::string quoted_name(std::string_view bytes);

}  // namespace morv::tool
