/*
 * Gives Windows' physical DNS host name; on success n holds its length without the terminator.
 */
#include <windows.h>

#include "base/utf.h"
#include "server/pairing.h"

namespace dv {

std::string hostName() {
  wchar_t buf[256];
  DWORD n = static_cast<DWORD>(std::size(buf));
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return "";
  return narrow(std::wstring_view(buf, n));
}

}  // namespace dv
