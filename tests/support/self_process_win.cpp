/*
 * Runs the test program again as a child process and gives tests its path, its arguments and a
 * scratch folder, with UTF-8 outside and wide strings towards Windows. startSelf changes this
 * process's own environment for the moment of the start, so other threads see the change too. The
 * process handle it returns belongs to the caller until waitChild closes it.
 */
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "base/utf.h"
#include "self_process.h"

namespace dv::testing {

Child startSelf(const std::string& filter, const std::vector<std::string>& env) {
  wchar_t exe[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
  // The child inherits this environment plus the given variables; ours are put back after.
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
  for (const auto& e : env) {
    // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
    size_t eq = e.find('=');
    std::wstring name = widen(e.substr(0, eq));
    wchar_t old[32768];
    DWORD n = GetEnvironmentVariableW(name.c_str(), old, 32768);
    // A variable that was not set is kept as nullopt. The restore then passes nullptr, which
    // deletes it again.
    saved.emplace_back(name, n ? std::optional<std::wstring>(std::wstring(old, n)) : std::nullopt);
    SetEnvironmentVariableW(name.c_str(), widen(e.substr(eq + 1)).c_str());
  }
  // The quotes keep a program path with spaces in one piece. CreateProcessW may write into its
  // command line, so it is built in a string of our own.
  std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + widen(filter);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  // The child got its copy of the environment when it was created, so ours can be put back at
  // once, whether or not the start worked.
  for (const auto& [name, value] : saved)
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  if (!ok) return Child{};
  CloseHandle(pi.hThread);
  return Child{static_cast<long>(pi.dwProcessId), pi.hProcess};
}

int waitChild(Child& c) {
  // A failed start leaves no handle and counts as 127, the same status the POSIX side gives when
  // exec fails. A second wait on the same child ends here too.
  if (!c.handle) return 127;
  WaitForSingleObject(c.handle, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(c.handle, &code);
  CloseHandle(c.handle);
  c.handle = nullptr;
  return static_cast<int>(code);
}

std::string selfPath() {
  wchar_t exe[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
  return narrow(std::wstring_view(exe, n));
}

std::vector<std::string> selfArgs() {
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(narrow(w[i]));
  // CommandLineToArgvW puts the array and its strings into one block, so a single LocalFree
  // releases both.
  LocalFree(w);
  return out;
}

std::string tempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             (L"dv-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + widen(name));
  std::error_code ec;
  // The error code keeps a failed removal from throwing. create_directories has none and still
  // throws.
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return narrow(dir.wstring());
}

}  // namespace dv::testing
