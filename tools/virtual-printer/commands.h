// Small text helpers shared by the two printer languages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vprinter {

std::string_view trim(std::string_view s);
std::string upper(std::string_view s);
// Splits at commas outside double quotes.
std::vector<std::string_view> splitArgs(std::string_view s);
// A whole decimal integer, blanks around allowed; none beyond +-10 million.
std::optional<long> toInt(std::string_view s);
// A decimal number followed by nothing but `rest` (returned trimmed, lower case).
std::optional<double> toNumber(std::string_view s, std::string* rest = nullptr);
// A printable form of a command word for the log: control bytes as \xNN, at most 24 characters.
std::string printable(std::string_view s);

}  // namespace vprinter
