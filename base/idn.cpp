#include "base/idn.h"

namespace dv {

const Error errBadHostName("неверное имя сервера");

std::string punycode(std::u32string_view label) {
  constexpr char32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  auto digit = [](char32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  auto adapt = [&](char32_t delta, size_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / static_cast<char32_t>(points);
    char32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
      delta /= kBase - kTMin;
      k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
  };
  std::string out;
  for (char32_t c : label)
    if (c < 0x80) out += static_cast<char>(c);
  const size_t basic = out.size();
  size_t handled = basic;
  if (basic > 0) out += '-';
  char32_t n = 0x80, delta = 0, bias = 72;
  while (handled < label.size()) {
    char32_t m = 0x10FFFF + 1;
    for (char32_t c : label)
      if (c >= n && c < m) m = c;
    delta += (m - n) * static_cast<char32_t>(handled + 1);
    n = m;
    for (char32_t c : label) {
      if (c < n) ++delta;
      if (c != n) continue;
      char32_t q = delta;
      for (char32_t k = kBase;; k += kBase) {
        char32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
        if (q < t) break;
        out += digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace dv
