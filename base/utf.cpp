/*
 * Converts text between UTF-8, UTF-16 and wide strings, and counts, cuts and folds it by code
 * point. Loops over UTF-8 step with decodeUtf8, which moves the index by at least one byte even on
 * bad input, so they end. The conversions turn bad input into U+FFFD, while utf8Prefix and
 * foldNameCase keep the original bytes.
 */
#include "base/utf.h"

namespace dv {

// The caller must make sure that i < s.size(); the first byte is read without a check.
char32_t decodeUtf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra;
  char32_t cp;
  char32_t min;
  // min is the smallest code point that needs this many bytes. A lower result is an overlong form,
  // such as C0 80 for zero, and is refused after the loop.
  if ((c & 0xE0) == 0xC0) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    // Stepping over the lead byte alone lets the next character survive: D0 41 gives U+FFFD and
    // then "A".
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += extra + 1;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t cp = decodeUtf8(s, i);
    // A genuine U+FFFD in the text takes three bytes, while a decoding error advances by one, so
    // the step tells them apart.
    if (cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no code point takes more UTF-16 units than UTF-8 bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = decodeUtf8(utf8, i);
    // Beyond 16 bits a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper bits give D83D
    // and lower ten bits DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    // A high surrogate counts only with a low one right after it; the pair is then consumed
    // together. Either kind alone becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
        w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::wstring widen(std::string_view utf8) {
  // Two-byte wchar_t holds UTF-16 units, as on Windows; otherwise one wchar_t holds a whole code
  // point, as on Linux.
  if constexpr (sizeof(wchar_t) == 2) {
    std::u16string u = toUtf16(utf8);
    return std::wstring(u.begin(), u.end());
  } else {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) out += static_cast<wchar_t>(decodeUtf8(utf8, i));
    return out;
  }
}

std::string narrow(std::wstring_view wide) {
  if constexpr (sizeof(wchar_t) == 2) {
    return fromUtf16(std::u16string(wide.begin(), wide.end()));
  } else {
    std::string out;
    for (wchar_t c : wide) appendUtf8(out, static_cast<char32_t>(c));
    return out;
  }
}

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) decodeUtf8(s, i);
  return n;
}

std::string_view utf8Prefix(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) decodeUtf8(s, i);
  return s.substr(0, i);
}

// The limit n counts code points, but the total in the mark is in bytes.
std::string clipped(std::string_view s, size_t n) {
  std::string_view head = utf8Prefix(s, n);
  if (head.size() == s.size()) return std::string(s);
  return std::string(head) + "…[обрезано, всего " + std::to_string(s.size()) + " байт]";
}

// The char8_t string tells path that the bytes are UTF-8; plain char would be read in the system's
// code page on Windows.
std::filesystem::path pathFromUtf8(std::string_view utf8) {
  std::u8string u(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
  return std::filesystem::path(u);
}

std::string pathToUtf8(const std::filesystem::path& p) {
  std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

namespace {

char32_t upperLetter(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  // 0xF7 is the division sign, no letter. 0x3C2 is the final sigma, and 32 below it no letter is
  // assigned.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0x100 && c <= 0x17F && (c & 1)) return c - 1;
  return c;
}

}  // namespace

std::string foldNameCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = decodeUtf8(s, i);
    const char32_t upper = upperLetter(c);
    if (upper == c)
      out.append(s.substr(start, i - start));  // also keeps bytes that are no UTF-8
    else
      appendUtf8(out, upper);
  }
  return out;
}

}  // namespace dv
