#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "base/env.h"
#include "base/shell.h"
#include "base/utf.h"

namespace dv {

long shellExecute(std::string_view file, std::string_view params) {
  // The shell's handlers may use COM on this thread.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring f = widen(file), p = widen(params);
  auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", f.c_str(), p.empty() ? nullptr : p.c_str(), nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(init)) CoUninitialize();
  return static_cast<long>(r);
}

bool openURL(std::string_view target) { return shellExecute(target, "") > 32; }

std::string userHome() { return getEnv("USERPROFILE"); }

namespace {

// A known folder of the user, else home + `fallback` when the system has none.
std::filesystem::path knownFolder(REFKNOWNFOLDERID id, const char* fallback) {
  PWSTR path = nullptr;
  std::wstring found;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) found = path;
  CoTaskMemFree(path);
  if (!found.empty()) return std::filesystem::path(found);
  return pathFromUtf8(userHome()) / fallback;
}

}  // namespace

std::filesystem::path userDesktop() { return knownFolder(FOLDERID_Desktop, "Desktop"); }
std::filesystem::path userDocuments() { return knownFolder(FOLDERID_Documents, "Documents"); }

std::string osVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (fn) fn(&info);
  return "Windows " + std::to_string(info.dwMajorVersion) + "." +
         std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber) + " amd64";
}

}  // namespace dv
