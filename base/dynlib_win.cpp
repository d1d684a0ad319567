#include <windows.h>

#include <string>

#include "base/dynlib.h"
#include "base/files.h"

namespace dv {

Result<void*> loadLibrary(const std::filesystem::path& path) {
  // The full path and the altered search order: the library's own imports
  // are system DLLs, nothing is looked up beside the program.
  HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!h) return fail(lastSystemError());
  return reinterpret_cast<void*>(h);
}

Result<void*> librarySymbol(void* library, const std::string& name) {
  FARPROC f = GetProcAddress(static_cast<HMODULE>(library), name.c_str());
  if (!f) return fail(lastSystemError());
  return reinterpret_cast<void*>(f);
}

void freeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void hardenDllSearch() {
  // Windows 7 has the call only with its 2011 loader update: looked up, and
  // without it at least the current folder leaves the search.
  using SetDirs = BOOL(WINAPI*)(DWORD);
  HMODULE k = GetModuleHandleW(L"kernel32.dll");
  auto set = k ? reinterpret_cast<SetDirs>(
                     reinterpret_cast<void*>(GetProcAddress(k, "SetDefaultDllDirectories")))
               : nullptr;
  bool limited = set && set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!limited) SetDllDirectoryW(L"");
  // The delay-loaded three, loaded now from the system folder by full path:
  // before any other thread runs, as their import used to be, so that no
  // first call later holds the loader lock (winspool's start talks to the
  // print spooler) while the window thread starts.
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  for (const wchar_t* dll : {L"winhttp.dll", L"winspool.drv", L"cfgmgr32.dll"})
    LoadLibraryW((std::wstring(dir, n) + L"\\" + dll).c_str());
}

}  // namespace dv
