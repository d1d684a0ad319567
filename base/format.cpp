/*
 * Formats text with Go-style verbs. formatArgs walks the format string, reads flags, width and
 * precision after each %, takes the next argument, renders it by its verb into a body and lets pad
 * add that to the output. For %g and %v, std::to_chars supplies a float's digits in scientific
 * form and gForm lays them out; quote does the escaping for %q. Mistakes in the format never fail
 * the call but show in the output, as in "%!d(MISSING)", while surplus arguments are ignored.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf.h"

namespace dv {

// Converts whatever the argument holds: 2.9 gives 2, true gives 1, and text or an error gives 0,
// so "%d" of a text prints 0.
int64_t FormatArg::asInt() const {
  switch (kind_) {
    case Kind::Int:
      return i_;
    case Kind::Uint:
      return static_cast<int64_t>(u_);
    case Kind::Float:
      return static_cast<int64_t>(f_);
    case Kind::Bool:
      return b_ ? 1 : 0;
    default:
      return 0;
  }
}

uint64_t FormatArg::asUint() const {
  switch (kind_) {
    case Kind::Int:
      // A negative value wraps around: -1 becomes 2^64 - 1. hexOf therefore handles the sign
      // itself.
      return static_cast<uint64_t>(i_);
    case Kind::Uint:
      return u_;
    case Kind::Float:
      return static_cast<uint64_t>(f_);
    case Kind::Bool:
      return b_ ? 1 : 0;
    default:
      return 0;
  }
}

double FormatArg::asFloat() const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<double>(i_);
    case Kind::Uint:
      return static_cast<double>(u_);
    case Kind::Float:
      return f_;
    default:
      return 0;
  }
}

namespace {

std::string exponentForm(std::string_view digits, int exp10) {
  // d.ddde+XX with at least two exponent digits, as printf writes it.
  std::string out;
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits.substr(1));
  }
  out += exp10 < 0 ? "e-" : "e+";
  int e = std::abs(exp10);
  if (e < 10) out += '0';
  out += std::to_string(e);
  return out;
}

// Decimal digits (no leading/trailing zeros) and the exponent of the first digit.
void decompose(std::string_view sci, std::string& digits, int& exp10) {
  // sci is like "5.85e+01" or "5e+01".
  size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  // stoi accepts the sign and the leading zero: "+01" gives 1 and "-05" gives -5.
  exp10 = std::stoi(std::string(sci.substr(e + 1)));
  digits.clear();
  for (char c : mant)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Lays out the digits of sci, which was made from |v|, so v supplies only the sign. Exponent form
// is chosen when the first digit's exponent is below -4 or reaches eprec: with eprec 6, 123456
// stays as it is and 1234567 becomes 1.234567e+06.
std::string gForm(double v, std::string_view sci, int eprec) {
  std::string digits;
  int exp10;
  decompose(sci, digits, exp10);
  std::string sign = std::signbit(v) ? "-" : "";
  if (digits == "0") return sign + "0";
  if (exp10 < -4 || exp10 >= eprec) return sign + exponentForm(digits, exp10);
  std::string out = sign;
  // Three layouts follow. 0.00123 has digits 123 and dp -2, giving "0." + "00" + "123"; 1200 has
  // digits 12 and dp 4, giving "12" + "00"; 58.5 has digits 585 and dp 2, giving "58" + "." + "5".
  int dp = exp10 + 1;  // digits before the decimal point
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-dp), '0');
    out += digits;
  } else if (static_cast<size_t>(dp) >= digits.size()) {
    out += digits;
    out.append(dp - digits.size(), '0');
  } else {
    out += digits.substr(0, dp);
    out += '.';
    out += digits.substr(dp);
  }
  return out;
}

std::string special(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-Inf" : "+Inf";
}

}  // namespace

std::string shortestFloat(double v) {
  if (!std::isfinite(v)) return special(v);
  // The shortest form needs at most 23 characters: 17 digits, a point, the e, its sign and three
  // exponent digits.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  // As Go's %v and %g: exponent form from 1e+06 on and below 1e-04.
  return gForm(v, std::string_view(buf, r.ptr - buf), 6);
}

std::string significantFloat(double v, int digits) {
  if (!std::isfinite(v)) return special(v);
  if (digits < 1) digits = 1;
  char buf[128];
  // The precision counts digits after the point, hence digits - 1. With 3 digits, 58.54 becomes
  // 5.85e+01 and is laid out as 58.5, while 1234.5 becomes 1.23e+03 and stays so, because its
  // exponent reaches 3.
  auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, digits - 1);
  return gForm(v, std::string_view(buf, r.ptr - buf), digits);
}

namespace {

std::string shortestG(double v) { return shortestFloat(v); }

std::string fixedFloat(double v, int prec) {
  if (!std::isfinite(v)) return special(v);
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
  // The largest double has 309 digits before the point, which fits with the default 6 decimals; a
  // precision too long for the buffer gives "?".
  if (r.ec != std::errc()) return "?";
  return std::string(buf, r.ptr - buf);
}

std::string hexOf(const FormatArg& a, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  if (a.kind() == FormatArg::Kind::Text || a.kind() == FormatArg::Kind::Err) {
    for (unsigned char c : a.text()) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
  bool neg = a.kind() == FormatArg::Kind::Int && a.asInt() < 0;
  // Adding 1 before negating avoids the overflow that the smallest int64_t would cause: -255 goes
  // to -254, 254 and then 255, printed as -ff.
  uint64_t u = neg ? static_cast<uint64_t>(-(a.asInt() + 1)) + 1 : a.asUint();
  // The body runs at least once, so zero prints as "0".
  do {
    out.insert(out.begin(), digits[u & 15]);
    u >>= 4;
  } while (u);
  if (neg) out.insert(out.begin(), '-');
  return out;
}

bool isText(const FormatArg& a) {
  return a.kind() == FormatArg::Kind::Text || a.kind() == FormatArg::Kind::Err;
}

std::string defaultText(const FormatArg& a) {
  switch (a.kind()) {
    case FormatArg::Kind::Int:
      return std::to_string(a.asInt());
    case FormatArg::Kind::Uint:
      return std::to_string(a.asUint());
    case FormatArg::Kind::Float:
      return shortestFloat(a.asFloat());
    case FormatArg::Kind::Bool:
      return a.boolean() ? "true" : "false";
    default:
      return std::string(a.text());
  }
}

// Width is a minimum, measured by utf8Length rather than in bytes, and a longer body is never cut.
// Zeros go between the sign and the digits: -42 in width 6 becomes -00042.
void pad(std::string& out, std::string_view body, int width, bool left, bool zero) {
  size_t len = utf8Length(body);
  size_t fill = width > 0 && static_cast<size_t>(width) > len ? width - len : 0;
  if (left) {
    out.append(body);
    out.append(fill, ' ');
  } else if (zero && !body.empty() && (body[0] == '-' || body[0] == '+')) {
    out += body[0];
    out.append(fill, '0');
    out.append(body.substr(1));
  } else {
    out.append(fill, zero ? '0' : ' ');
    out.append(body);
  }
}

}  // namespace

std::string quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t cp = decodeUtf8(s, i);
    // U+FFFD marks undecodable input unless the text really holds that character, as the bytes EF
    // BF BD. The loop has no step of its own and relies on decodeUtf8 to move i forward.
    bool invalid = cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD");
    if (invalid) {
      unsigned char b = static_cast<unsigned char>(s[start]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      continue;
    }
    // Each continue goes on with the outer loop, so only characters without a short escape reach
    // the test below.
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    // Control and invisible characters are escaped so that they can be seen: the soft hyphen, the
    // zero-width space, direction marks, line separators and the byte order mark among them. The
    // joiners U+200C and U+200D pass as they are.
    bool printable = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && cp != 0xAD &&
                     !(cp >= 0x2028 && cp <= 0x202E) && !(cp >= 0x2060 && cp <= 0x206F) &&
                     cp != 0xFEFF && !(cp >= 0xFFF9 && cp <= 0xFFFB) && cp != 0x200B &&
                     !(cp >= 0x200E && cp <= 0x200F);
    if (printable) {
      out.append(s.substr(start, i - start));
    } else if (cp < 0x80) {
      out += "\\x";
      out += hex[cp >> 4];
      out += hex[cp & 15];
    } else if (cp < 0x10000) {
      out += "\\u";
      for (int sh = 12; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
    } else {
      out += "\\U";
      for (int sh = 28; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
    }
  }
  out += '"';
  return out;
}

std::string formatArgs(std::string_view fmt, std::span<const FormatArg> args,
                       const Error** wrapped) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    bool left = false, zero = false, plus = false;
    // Flags may repeat and come in any order. A leading 0 is taken here, so "%08d" means zero
    // padding to width 8.
    for (;; ++i) {
      if (i >= fmt.size()) break;
      if (fmt[i] == '-')
        left = true;
      else if (fmt[i] == '0')
        zero = true;
      else if (fmt[i] == '+')
        plus = true;
      else
        break;
    }
    int width = 0, prec = -1;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    if (i < fmt.size() && fmt[i] == '.') {
      // A dot without digits means precision 0, while -1 means that none was given.
      prec = 0;
      ++i;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
    }
    if (i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = fmt[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& a = args[next++];
    std::string body;
    switch (verb) {
      case 's':
      case 'v':
      case 'w':
        // A text cut by its precision is cut before it is copied: "%.200s"
        // of a 64 MiB answer must not copy the 64 MiB.
        if (prec >= 0 && isText(a))
          body = std::string(utf8Prefix(a.text(), prec));
        else
          body = defaultText(a);
        // Cuts numbers and booleans as text too. Floats are left out, because their precision
        // counts digits, as applied for %v below.
        if (prec >= 0 && a.kind() != FormatArg::Kind::Float)
          body = std::string(utf8Prefix(body, prec));
        // Only the first %w argument that holds an error is reported, and the caller must have set
        // *wrapped to nullptr beforehand.
        if (verb == 'w' && wrapped && !*wrapped && a.error()) *wrapped = a.error();
        if (a.kind() == FormatArg::Kind::Float && verb == 'v' && prec >= 0)
          body = significantFloat(a.asFloat(), prec);
        // These verbs pad with spaces even for numbers: "%05v" of 42 gives three spaces and 42.
        zero = false;
        break;
      case 'q':
        body = quote(prec >= 0 && isText(a) ? utf8Prefix(a.text(), prec)
                     : prec >= 0            ? utf8Prefix(defaultText(a), prec)
                                            : defaultText(a));
        zero = false;
        break;
      case 'd':
        // asInt would turn unsigned values from 2^63 up negative.
        if (a.kind() == FormatArg::Kind::Uint)
          body = std::to_string(a.asUint());
        else
          body = std::to_string(a.asInt());
        if (plus && !body.empty() && body[0] != '-') body.insert(body.begin(), '+');
        break;
      case 'x':
      case 'X':
        body = hexOf(a, verb == 'X');
        break;
      case 'g':
        body = prec >= 0 ? significantFloat(a.asFloat(), prec == 0 ? 1 : prec)
                         : shortestG(a.asFloat());
        if (plus && !body.empty() && body[0] != '-') body.insert(body.begin(), '+');
        break;
      case 'f':
        body = fixedFloat(a.asFloat(), prec >= 0 ? prec : 6);
        if (plus && !body.empty() && body[0] != '-') body.insert(body.begin(), '+');
        break;
      case 'c':
        appendUtf8(body, static_cast<char32_t>(a.asUint()));
        break;
      default:
        // An unknown verb still uses up its argument: "%y" with 5 gives "%!y(5)", and later verbs
        // stay matched to theirs.
        body = "%!";
        body += verb;
        body += "(" + defaultText(a) + ")";
        break;
    }
    // The minus flag wins over 0, since zeros after a number would change its value.
    pad(out, body, width, left, zero && !left);
  }
  return out;
}

}  // namespace dv
