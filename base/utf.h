// UTF-8 is the program's text; UTF-16 appears only at Windows calls.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace dv {

// Invalid UTF-8 bytes become U+FFFD; unpaired surrogates likewise.
std::wstring widen(std::string_view utf8);
std::u16string toUtf16(std::string_view utf8);
std::string narrow(std::wstring_view wide);
std::string fromUtf16(std::u16string_view utf16);

// Decodes one code point at s[i], advancing i; invalid bytes give U+FFFD and a step of one.
char32_t decodeUtf8(std::string_view s, size_t& i);
void appendUtf8(std::string& out, char32_t cp);
// The text with letter case set aside the way Windows compares file names (the
// simple upper-case mapping of Latin, Greek and Cyrillic letters). Every
// character keeps its length in bytes, so positions carry over to the original.
std::string foldNameCase(std::string_view s);
bool validUtf8(std::string_view s);

// Number of code points.
size_t utf8Length(std::string_view s);
// The first n code points (whole characters, never a cut sequence).
std::string_view utf8Prefix(std::string_view s, size_t n);

// Texts from outside (a server's error, a notice title) in log lines and
// messages: at most this many characters.
inline constexpr size_t kOutsideTextChars = 300;
// The first `n` code points, and when that cut something, a mark saying so:
// "…[обрезано, всего 8388608 байт]".
std::string clipped(std::string_view s, size_t n = kOutsideTextChars);

// Paths from and to UTF-8, the same on both systems (a user folder named in
// Cyrillic letters works on Windows too).
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& p);

}  // namespace dv
