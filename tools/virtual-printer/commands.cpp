/*
 * Cuts command text into arguments and turns them into bounded numbers or loggable text. splitArgs
 * returns views into the caller's text, which must outlive them; the number readers parse a
 * trimmed copy because the C parsers need a terminating NUL. Text they cannot accept yields an
 * empty optional.
 */
#include "commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vprinter {

// Far beyond any label, and small enough that sums of coordinates never overflow.
constexpr long kLimit = 10'000'000;

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper((unsigned char)c));
  return out;
}

// Quotes stay in the pieces and empty pieces are kept: 5,,"a,b" gives 5, an empty piece and "a,b".
std::vector<std::string_view> splitArgs(std::string_view s) {
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"')
      quoted = !quoted;
    else if (s[i] == ',' && !quoted) {
      out.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(trim(s.substr(start)));
  return out;
}

std::optional<double> toNumber(std::string_view s, std::string* rest) {
  std::string text(trim(s));
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The negated range also refuses NaN, for which both comparisons are false.
  if (end == text.c_str() || !(v >= -kLimit && v <= kLimit)) return std::nullopt;
  std::string tail(trim(std::string_view(end)));
  for (char& c : tail) c = char(std::tolower((unsigned char)c));
  if (rest)
    *rest = tail;
  else if (!tail.empty())
    return std::nullopt;
  return v;
}

std::optional<long> toInt(std::string_view s) {
  std::string text(trim(s));
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // On overflow strtol returns the limit of long, which the range test then refuses.
  if (end == text.c_str() || *end != '\0' || v < -kLimit || v > kLimit) return std::nullopt;
  return v;
}

std::string printable(std::string_view s) {
  std::string out;
  // The cut counts input bytes; an escaped one becomes four characters.
  for (unsigned char c : s.substr(0, 24)) {
    if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace vprinter
