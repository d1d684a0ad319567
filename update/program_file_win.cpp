/*
 * Asks Windows for the path of this process's executable; a failed call returns 0, giving an empty
 * path.
 */
#include <windows.h>

#include <filesystem>
#include <string>

#include "update/update.h"

namespace dv {

std::filesystem::path runningProgramFile() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return std::filesystem::path(buf);
}

}  // namespace dv
