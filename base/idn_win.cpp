/*
 * Turns a UTF-8 host name into lower-case ASCII through the system's IDNA conversion; whatever
 * cannot be converted gives errBadHostName.
 */
#include <windows.h>

#include "base/idn.h"
#include "base/utf.h"

namespace dv {

Result<std::string> hostToAscii(std::string_view host) {
  if (!validUtf8(host) || host.empty()) return fail(errBadHostName);
  std::wstring wide = widen(host);
  wchar_t out[256];
  // The explicit length leaves out the terminating null, so n does not count one either.
  int n = IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), out, 256);
  if (n <= 0) return fail(errBadHostName);
  std::string ascii = narrow(std::wstring_view(out, static_cast<size_t>(n)));
  for (char& c : ascii)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ascii;
}

}  // namespace dv
