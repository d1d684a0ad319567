#include <windows.h>

#include "base/files.h"
#include "drop/dropped_file.h"

namespace dv {

namespace {

Error lastError() { return Error(systemErrorText(static_cast<long>(GetLastError()))); }

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

Result<PathFacts> examinePath(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return fail(lastError());
  PathFacts f;
  f.folder = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  f.size = (static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  return f;
}

Result<std::string> readDroppedFile(const std::filesystem::path& path, uint64_t limit) {
  Handle f{CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return fail(lastError());
  std::string out;
  char buf[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return fail(lastError());
    }
    if (got == 0) break;
    if (out.size() + got > limit) return fail(errTooLarge);
    out.append(buf, got);
  }
  return out;
}

}  // namespace dv
