// Hexadecimal and Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dv {

std::string hexLower(std::string_view bytes);
// Both letter cases; nullopt for an odd length or a non-hex digit.
std::optional<std::string> hexDecode(std::string_view hex);

std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding (RFC 4648 section 4), as servers' standard
// decoders read it: CR and LF anywhere are skipped and the unused bits of the
// last character are ignored; nullopt for any other character outside the
// alphabet, a wrong length or misplaced padding.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace dv
