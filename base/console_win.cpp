#include <windows.h>

#include <mutex>

#include "base/console.h"
#include "base/utf.h"

namespace dv {

namespace {

std::mutex consoleMu;

void writeHandle(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  std::lock_guard lock(consoleMu);
  DWORD mode;
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = widen(text);
    DWORD done;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) return;
    text.remove_prefix(n);
  }
}

}  // namespace

void writeStdout(std::string_view text) { writeHandle(STD_OUTPUT_HANDLE, text); }
void writeStderr(std::string_view text) { writeHandle(STD_ERROR_HANDLE, text); }

std::optional<std::string> readStdinLine() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD mode;
  std::string line;
  if (GetConsoleMode(h, &mode)) {
    // A whole line per call: Wine's console hands out one read's worth of a
    // line and drops the rest, so reading one character at a time never sees
    // its end. Enter ends the line with "\r\n" (or "\r" alone).
    std::wstring w;
    for (;;) {
      wchar_t buf[512];
      DWORD n = 0;
      if (!ReadConsoleW(h, buf, 512, &n, nullptr) || n == 0) {
        if (w.empty()) return std::nullopt;
        break;
      }
      std::wstring_view got(buf, n);
      size_t end = got.find_first_of(L"\r\n");
      w.append(got.substr(0, end));
      if (end != std::wstring_view::npos) break;
    }
    return narrow(w);
  }
  for (;;) {
    char c;
    DWORD n = 0;
    if (!ReadFile(h, &c, 1, &n, nullptr) || n == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

bool ownConsole() {
  DWORD ids[4];
  return GetConsoleProcessList(ids, 4) == 1;
}

void detachConsole() { FreeConsole(); }

}  // namespace dv
