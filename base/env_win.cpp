/*
 * Reads and writes the process environment through the wide Windows calls, converting from and to
 * UTF-8, with the C runtime's own copy updated on each write.
 */
#include <windows.h>

#include <vector>

#include "base/env.h"
#include "base/utf.h"

namespace dv {

std::string getEnv(std::string_view name) {
  std::wstring wname = widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::vector<wchar_t> buf(n);
  DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  // The first call counts the terminating zero and this one does not, so got >= n means the value
  // grew in between; it then reads as empty.
  if (got == 0 || got >= n) return {};
  return narrow(std::wstring_view(buf.data(), got));
}

bool hasEnv(std::string_view name) {
  std::wstring wname = widen(name);
  return GetEnvironmentVariableW(wname.c_str(), nullptr, 0) != 0 ||
         GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

void setEnv(std::string_view name, std::string_view value) {
  SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
  // Keep the C runtime's copy in step for code that reads it through _wgetenv.
  _wputenv_s(widen(name).c_str(), widen(value).c_str());
}

void unsetEnv(std::string_view name) {
  SetEnvironmentVariableW(widen(name).c_str(), nullptr);
  _wputenv_s(widen(name).c_str(), L"");
}

}  // namespace dv
