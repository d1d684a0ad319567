// printf-style formatting with the conventions used across the agent:
//   %s %v   text (an Error gives its message; numbers their default form)
//   %d      integer            %x %X  hexadecimal (integers, or the bytes of a text)
//   %q      double-quoted text with Go-style escapes
//   %g      shortest float     %.6g  six significant digits   %.0f  fixed
//   %w      an Error's message; errorf() then keeps it as the wrapped cause
//   %-50s   left-justified     %.200s at most 200 characters     %%  a percent sign
// Widths and precisions of texts count characters (code points), not bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace dv {

class FormatArg {
 public:
  enum class Kind { Int, Uint, Float, Text, Bool, Err };

  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>) FormatArg(T v)
      : kind_(Kind::Int), i_(v) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>)
      FormatArg(T v)
      : kind_(Kind::Uint), u_(v) {}
  FormatArg(bool v) : kind_(Kind::Bool), b_(v) {}
  FormatArg(double v) : kind_(Kind::Float), f_(v) {}
  FormatArg(float v) : kind_(Kind::Float), f_(v) {}
  FormatArg(std::string_view v) : kind_(Kind::Text), s_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::Text), s_(v) {}
  FormatArg(const char* v) : kind_(Kind::Text), s_(v ? v : "") {}
  FormatArg(const Error& e) : kind_(Kind::Err), s_(e.message()), e_(&e) {}

  Kind kind() const { return kind_; }
  int64_t asInt() const;
  uint64_t asUint() const;
  double asFloat() const;
  std::string_view text() const { return s_; }
  bool boolean() const { return b_; }
  const Error* error() const { return e_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  bool b_ = false;
  std::string_view s_;
  const Error* e_ = nullptr;
};

// Formats; `wrapped` (when given) receives the Error consumed by the first %w.
std::string formatArgs(std::string_view fmt, std::span<const FormatArg> args,
                       const Error** wrapped = nullptr);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg("")};
  return formatArgs(fmt, std::span<const FormatArg>(list, sizeof...(Args)));
}

// An Error with the formatted text; a %w operand becomes its wrapped cause.
template <class... Args>
Error errorf(std::string_view fmt, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg("")};
  const Error* cause = nullptr;
  std::string text = formatArgs(fmt, std::span<const FormatArg>(list, sizeof...(Args)), &cause);
  if (cause) return Error::withCause(std::move(text), *cause);
  return Error(std::move(text));
}

// Go-style quoted text: "a\tb\"c", non-printable characters escaped, Unicode kept.
std::string quote(std::string_view s);

// Shortest text that reads back as the same double ("58", "58.5", "1e+06").
std::string shortestFloat(double v);
// Up to `digits` significant digits without trailing zeros (the "%.6g" form).
std::string significantFloat(double v, int digits = 6);

}  // namespace dv
