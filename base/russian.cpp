#include "base/russian.h"

#include "base/utf.h"

namespace dv {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Upper case of the letters a message can start with: Latin, Latin-1, Cyrillic.
char32_t upperRune(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;  // а..я
  if (c >= 0x450 && c <= 0x45F) return c - 80;  // ѐ..џ, ё among them
  return c;
}

}  // namespace

std::string sentence(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return {};
  size_t i = 0;
  char32_t first = decodeUtf8(text, i);
  std::string out;
  if (first == 0xFFFD)
    out.append(text.substr(0, i));  // not a letter we could change: keep the bytes
  else
    appendUtf8(out, upperRune(first));
  out.append(text.substr(i));
  char last = out.back();
  if (last != '.' && last != '!' && last != '?') out += '.';
  return out;
}

std::string_view pluralRu(long long n, std::string_view one, std::string_view few,
                          std::string_view many) {
  long long d = n % 10, h = n % 100;
  if (d == 1 && h != 11) return one;
  if (d >= 2 && d <= 4 && (h < 12 || h > 14)) return few;
  return many;
}

}  // namespace dv
