#include <windows.h>

#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/utf.h"
#include "base/win_handle.h"
#include "core/install_system.h"

namespace dv::install {

namespace {

using RegKey = OwnedHandle<HKEY, RegCloseKey>;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

Error regError(std::string_view what, LONG code) {
  return Error(format("%s: %s", what, systemErrorText(code)));
}

// The Run key for reading and setting values; created when `create` is set.
// A missing key with `create` unset gives an empty handle.
Result<RegKey> openRunKey(bool create) {
  RegKey key;
  LONG r = create ? RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0,
                                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.out(), nullptr)
                  : RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                  key.out());
  if (r == ERROR_FILE_NOT_FOUND && !create) return RegKey();
  if (r != ERROR_SUCCESS) return fail(regError("раздел автозапуска в реестре не открылся", r));
  return key;
}

std::wstring systemFolder() {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"C:\\Windows\\System32";
  return std::wstring(buf, n);
}

std::wstring fullPath(const std::filesystem::path& p) {
  std::wstring in = p.lexically_normal().wstring();
  DWORD n = GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
  if (n == 0) return in;
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(in.c_str(), n, out.data(), nullptr);
  out.resize(n);
  return out;
}

}  // namespace

Result<bool> runValueExists(const std::string& name) {
  auto key = openRunKey(false);
  if (!key) return fail(key.error());
  if (!*key) return false;
  DWORD type = 0;
  LONG r = RegQueryValueExW(key->get(), widen(name).c_str(), nullptr, &type, nullptr, nullptr);
  return r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

Result<std::optional<std::string>> readRunValue(const std::string& name) {
  auto key = openRunKey(false);
  if (!key) return fail(key.error());
  if (!*key) return std::optional<std::string>();
  std::wstring w = widen(name);
  DWORD type = 0, bytes = 0;
  LONG r = RegQueryValueExW(key->get(), w.c_str(), nullptr, &type, nullptr, &bytes);
  if (r == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
  if (r != ERROR_SUCCESS) return fail(regError("значение автозапуска не прочитано", r));
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::optional<std::string>();
  std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  r = RegQueryValueExW(key->get(), w.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &bytes);
  if (r != ERROR_SUCCESS) return fail(regError("значение автозапуска не прочитано", r));
  data.resize(wcsnlen(data.c_str(), data.size()));
  return std::optional<std::string>(narrow(data));
}

Result<> setRunValue(const std::string& name, const std::string& data) {
  auto key = openRunKey(true);
  if (!key) return fail(key.error());
  std::wstring w = widen(data);
  LONG r = RegSetValueExW(key->get(), widen(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(w.c_str()),
                          static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  if (r != ERROR_SUCCESS)
    return fail(regError(format("значение автозапуска %s не записано", name), r));
  return ok();
}

Result<bool> deleteRunValue(const std::string& name) {
  auto key = openRunKey(false);
  if (!key) return fail(key.error());
  if (!*key) return false;
  LONG r = RegDeleteValueW(key->get(), widen(name).c_str());
  if (r == ERROR_FILE_NOT_FOUND) return false;
  if (r != ERROR_SUCCESS)
    return fail(regError(format("значение автозапуска %s не удалено", name), r));
  return true;
}

Result<std::filesystem::path> ownProgram() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0)
      return fail(regError("путь к программе не найден", static_cast<LONG>(GetLastError())));
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::wstring x = fullPath(a), y = fullPath(b);
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

Result<> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_WRITE_THROUGH))
    return fail(osError("rename", to, static_cast<long>(GetLastError())));
  return ok();
}

void killLegacy() {
  ProcessOptions opts;
  opts.program = narrow(systemFolder() + L"\\taskkill.exe");
  opts.args = {"/F", "/IM", "ferrowick.exe", "/FI",
               format("PID ne %d", static_cast<unsigned long>(GetCurrentProcessId()))};
  (void)runProcess(opts, std::chrono::seconds(30));
}

}  // namespace dv::install
