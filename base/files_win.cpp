/*
 * Implements the file layer on the wide Win32 calls. Failures come back as osError values built
 * from GetLastError, which has to be read before another system call can replace it. File keeps
 * the HANDLE as an integer in handle_: open fills it, read, write, sync and size cast it back, and
 * close resets it. renameReplace also turns the codes of a held-open target into errFileInUse,
 * which the retry loops wait for.
 */
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/files.h"
#include "base/utf.h"

namespace dv {

bool diskFullCode(long code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

std::string systemErrorText(long code) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the call takes the address of a pointer, hence the cast, and the buffer
  // it returns must go to LocalFree. IGNORE_INSERTS leaves placeholders such as %1 as they stand,
  // since no values are given for them.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    text = narrow(std::wstring_view(buf, n));
    // System messages end in a full stop and a line break; without them the text fits inside a
    // longer message: "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
  }
  if (buf) LocalFree(buf);
  // A code the system has no text for still shows its number, so the message is never empty.
  if (text.empty()) text = "ошибка Windows " + std::to_string(code);
  return text;
}

Error lastSystemError() { return systemError(static_cast<long>(GetLastError())); }

Result<PathFacts> examinePath(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a))
    return fail(osError("stat", path, GetLastError()));
  PathFacts f;
  f.folder = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967296 + 5 = 4294967301.
  f.size = (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  return f;
}

Result<std::string> fileIdentity(const fs::path& path) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(osError("stat", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  // Needed for ChangeTime alone, which BY_HANDLE_FILE_INFORMATION does not have.
  FILE_BASIC_INFO basic{};
  bool got = GetFileInformationByHandle(h, &info) &&
             GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  // Saved before CloseHandle, which may replace the thread's last error.
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!got) return fail(osError("stat", path, err));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return fail(osError("stat", path, ERROR_DIRECTORY));
  auto join = [](DWORD high, DWORD low) {
    return std::to_string((static_cast<uint64_t>(high) << 32) | low);
  };
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         join(info.nFileIndexHigh, info.nFileIndexLow) + " " +
         join(info.nFileSizeHigh, info.nFileSizeLow) + " " +
         join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) + " " +
         std::to_string(basic.ChangeTime.QuadPart);
}

// perm is only handed down the recursion; a new folder takes its access rights from its parent.
Result<> makeDirs(const fs::path& dir, int perm) {
  if (dir.empty()) return ok();
  DWORD attr = GetFileAttributesW(dir.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) return ok();
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto r = makeDirs(dir.parent_path(), perm); !r) return r;
  }
  if (!CreateDirectoryW(dir.c_str(), nullptr)) {
    // Saved first, because the attribute query below may replace it.
    DWORD e = GetLastError();
    // Already there is fine only for a folder, not for a file of that name.
    attr = GetFileAttributesW(dir.c_str());
    if (e != ERROR_ALREADY_EXISTS || attr == INVALID_FILE_ATTRIBUTES ||
        !(attr & FILE_ATTRIBUTE_DIRECTORY))
      return fail(osError("mkdir", dir, e));
  }
  return ok();
}

Result<> renameReplace(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_COPY_ALLOWED, a rename to another volume fails instead of turning into a
  // copy.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return ok();
  DWORD e = GetLastError();
  Error err = osError("rename", from, e);
  // A plain lack of rights also gives ERROR_ACCESS_DENIED, so that case is retried as well before
  // it is reported. The text stays that of the system error, but the cause becomes errFileInUse,
  // and rootCause then returns errFileInUse.
  if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION)
    return fail(Error::withCause(err.message(), errFileInUse));
  return fail(err);
}

Result<> removeFile(const fs::path& path) {
  if (!DeleteFileW(path.c_str())) return fail(osError("remove", path, GetLastError()));
  return ok();
}

Result<File> File::open(const fs::path& path, Mode mode, int) {
  DWORD access = 0, disposition = 0;
  switch (mode) {
    case Mode::Read:
      access = GENERIC_READ, disposition = OPEN_EXISTING;
      break;
    // FILE_APPEND_DATA alone makes every write land at the current end of the file.
    case Mode::Append:
      access = FILE_APPEND_DATA | SYNCHRONIZE, disposition = OPEN_ALWAYS;
      break;
    case Mode::Truncate:
      access = GENERIC_WRITE, disposition = CREATE_ALWAYS;
      break;
  }
  HANDLE h =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(osError("open", path, GetLastError()));
  // An open File never starts out as kInvalid: INVALID_HANDLE_VALUE is -1 too and was turned away
  // above.
  return File(reinterpret_cast<intptr_t>(h), path);
}

Result<> File::write(std::string_view data) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  while (!data.empty()) {
    // WriteFile takes a 32-bit count, so long data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // calls of 1, 1 and 0.5 GiB.
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr))
      return fail(osError("write", path_, GetLastError()));
    data.remove_prefix(written);
  }
  return ok();
}

Result<size_t> File::read(char* buf, size_t n) {
  DWORD got = 0;
  // Capped in the same way, so a call may return fewer bytes than asked; callers loop until 0, as
  // readFile does.
  DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buf, want, &got, nullptr)) {
    DWORD e = GetLastError();
    // A pipe whose writer has closed counts as the end of the file, not as an error.
    if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) return size_t{0};
    return fail(osError("read", path_, e));
  }
  return static_cast<size_t>(got);
}

Result<> File::sync() {
  // The call needs write access, so a File opened with Mode::Read gets an error here.
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)))
    return fail(osError("sync", path_, GetLastError()));
  return ok();
}

Result<uint64_t> File::size() const {
  LARGE_INTEGER n{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &n))
    return fail(osError("stat", path_, GetLastError()));
  return static_cast<uint64_t>(n.QuadPart);
}

Result<> File::close() {
  if (handle_ == kInvalid) return ok();
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  // A later close, such as the destructor's, finds kInvalid and does nothing.
  handle_ = kInvalid;
  if (!CloseHandle(h)) return fail(osError("close", path_, GetLastError()));
  return ok();
}

}  // namespace dv
