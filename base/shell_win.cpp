/*
 * Opens files and addresses through the Windows shell, and finds Edge, the user's folders and the
 * system version. openURL goes through shellExecute, and the two folder lookups share knownFolder,
 * which falls back on userHome. Edge is sought in the registry first and then under Program Files;
 * a candidate is returned only once isProgramFile accepts it.
 */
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
  // S_FALSE, for a thread already initialized, is a success too and needs its own CoUninitialize.
  // After a failure such as RPC_E_CHANGED_MODE no reference was taken, so releasing one would undo
  // somebody else's.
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
  // The buffer is the caller's to free even when the call failed; null is accepted.
  CoTaskMemFree(path);
  if (!found.empty()) return std::filesystem::path(found);
  return pathFromUtf8(userHome()) / fallback;
}

}  // namespace

namespace {

// A relative path would be resolved against the working folder, so it is refused before the disk
// is asked.
bool isProgramFile(const std::filesystem::path& p) {
  if (!p.is_absolute()) return false;
  DWORD attr = GetFileAttributesW(p.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// The default value of App Paths\msedge.exe: a full path, perhaps quoted,
// perhaps with %variables%.
std::optional<std::filesystem::path> appPath(HKEY root) {
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  wchar_t value[MAX_PATH * 2];
  DWORD size = sizeof value;
  // The size is in bytes, not characters. A value too long for the buffer makes the call fail,
  // which counts as no registration.
  if (RegGetValueW(root, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring text(value);
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
    text = text.substr(1, text.size() - 2);
  std::filesystem::path p(text);
  if (!isProgramFile(p)) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::filesystem::path> edgeProgram() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    if (auto p = appPath(root)) return p;
  for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFiles}) {
    PWSTR base = nullptr;
    std::filesystem::path p;
    if (SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &base)) && base)
      p = std::filesystem::path(base) / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
    CoTaskMemFree(base);
    if (!p.empty() && isProgramFile(p)) return p;
  }
  return std::nullopt;
}

std::filesystem::path userDesktop() { return knownFolder(FOLDERID_Desktop, "Desktop"); }
std::filesystem::path userDocuments() { return knownFolder(FOLDERID_Documents, "Documents"); }

std::string osVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // RtlGetVersion is not subject to the manifest-dependent version that GetVersionEx reports. If
  // the lookup fails, the zeroed info yields 0.0.0.
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (fn) fn(&info);
  return "Windows " + std::to_string(info.dwMajorVersion) + "." +
         std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber) + " amd64";
}

}  // namespace dv
