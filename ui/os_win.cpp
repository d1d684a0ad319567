// Small shell and system facilities: opening a page, the Desktop, the version.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "base/env.h"
#include "base/format.h"
#include "base/utf.h"
#include "ui/window.h"

namespace dv {

bool openURL(std::string_view target) {
  // The shell's handlers may need a single-threaded apartment on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  return result > 32;
}

std::filesystem::path userDesktop() {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path)) && path && *path)
    out = std::filesystem::path(path);
  CoTaskMemFree(path);
  if (!out.empty()) return out;
  return pathFromUtf8(getEnv("USERPROFILE")) / "Desktop";
}

std::string osVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // RtlGetVersion tells the truth where GetVersionEx answers for the manifest.
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto fn = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (fn) fn(&v);
  }
  return format("Windows %d.%d.%d amd64", static_cast<int>(v.dwMajorVersion),
                static_cast<int>(v.dwMinorVersion), static_cast<int>(v.dwBuildNumber));
}

}  // namespace dv
