/*
 * Converts bytes to hex and Base64 text and back. The encoders take any bytes; the decoders return
 * nullopt for a wrong length or a foreign character, never a partial result. Base64 passes three
 * bytes or four characters at a time through one 24-bit number, and its decoding table is built
 * from the encoding alphabet at compile time, so the two always agree.
 */
#include "base/encoding.h"

#include <array>

namespace dv {

std::string hexLower(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, since a negative char would index outside the digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> decodeTable() {
  std::array<signed char, 256> t{};
  // -1 marks characters outside the alphabet, '=' among them.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr auto kDecode = decodeTable();
}  // namespace

std::optional<std::string> hexDecode(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "4f" gives 4 << 4 | 15 = 79, the letter 'O'.
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::string base64Encode(std::string_view in) {
  std::string out;
  // Rounded up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // "Man" splits into 19, 22, 5 and 46, which is "TWFu".
    unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                 static_cast<unsigned char>(in[i + 1]) << 8 | static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=".
  if (size_t rest = in.size() - i) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view in) {
  // Line breaks come from servers that wrap their Base64 (76 characters a
  // line, as MIME does); the decoders of those servers skip them.
  std::string unwrapped;
  // Copied only when there is something to drop; unwrapped is declared outside the block because
  // in views it afterwards.
  if (in.find_first_of("\r\n") != std::string_view::npos) {
    unwrapped.reserve(in.size());
    for (char c : in)
      if (c != '\r' && c != '\n') unwrapped += c;
    in = unwrapped;
  }
  // Empty input passes and decodes to an empty string.
  if (in.size() % 4) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    bool last = i + 4 == in.size();
    int pad = 0;
    if (last) {
      // Padding is recognised only at the end of the last group; any other '=' finds -1 in kDecode
      // and fails.
      if (in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
    }
    int v[4];
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = kDecode[static_cast<unsigned char>(in[i + k])];
      if (v[k] < 0) return std::nullopt;
    }
    // Padded places become zero bits, so one formula serves every group.
    for (int k = 4 - pad; k < 4; ++k) v[k] = 0;
    // Bits of the last character beyond the data are ignored, as standard
    // decoders do: some encoders leave them set.
    unsigned n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
    out += static_cast<char>(n >> 16);
    // Two pads leave one byte, one pad leaves two.
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace dv
