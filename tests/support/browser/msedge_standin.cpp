// A stand-in for msedge.exe in the Windows tests: appends each argument it got
// (one line each, UTF-8) to the file named by DORVANELLE_BROWSER_LOG.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>

int wmain() {
  wchar_t path[1024];
  if (!GetEnvironmentVariableW(L"DORVANELLE_BROWSER_LOG", path, 1024)) return 2;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring text;
  for (int i = 1; argv && i < argc; ++i) text += std::wstring(argv[i]) + L"\n";
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr),
                   0);
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  if (!utf8.empty()) utf8.pop_back();  // the terminating zero
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}
