// The Linux build's own IDNA: lower case for Latin and Cyrillic letters, then
// Punycode per label. Enough for the names the agent meets (Russian domains);
// the Windows build asks the system (IdnToAscii), which knows every script.
#include "base/idn.h"
#include "base/strings.h"
#include "base/utf.h"

namespace dv {

namespace {

char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

}  // namespace

Result<std::string> hostToAscii(std::string_view host) {
  if (!validUtf8(host) || host.empty()) return fail(errBadHostName);
  std::string out;
  size_t i = 0;
  while (i <= host.size()) {
    size_t dot = host.find('.', i);
    if (dot == std::string_view::npos) dot = host.size();
    std::u32string label;
    bool wide = false;
    for (size_t j = i; j < dot;) {
      char32_t c = lower(decodeUtf8(host.substr(0, dot), j));
      if (c < 0x21 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return fail(errBadHostName);
      wide = wide || c >= 0x80;
      label += c;
    }
    if (!out.empty() || i > 0) out += '.';
    if (wide) {
      out += "xn--" + punycode(label);
    } else {
      for (char32_t c : label) out += static_cast<char>(c);
    }
    if (dot == host.size()) break;
    i = dot + 1;
  }
  return out;
}

}  // namespace dv
