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

namespace {

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool borrowed = false;  // set once at start, read afterwards

bool consoleAttached() {
  DWORD ids[4];
  return GetConsoleProcessList(ids, 4) > 0;
}

}  // namespace

void attachParentConsole() {
  DWORD mode;
  // Redirected output (a pipe, a file) is used as it is. A console handed
  // down already (Wine does so for a window program) is the shell's all the same.
  if (usable(GetStdHandle(STD_OUTPUT_HANDLE))) {
    borrowed = consoleAttached() && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && !consoleAttached()) return;
  borrowed = true;
  // The standard handles of a window program stay empty after AttachConsole
  // on older Windows: open the console's own.
  auto open = [](DWORD which, const wchar_t* name, DWORD access) {
    if (usable(GetStdHandle(which))) return;
    HANDLE h = CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (usable(h)) SetStdHandle(which, h);
  };
  open(STD_OUTPUT_HANDLE, L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
  open(STD_ERROR_HANDLE, L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
  open(STD_INPUT_HANDLE, L"CONIN$", GENERIC_READ | GENERIC_WRITE);
}

bool borrowedConsole() { return borrowed; }

bool noConsole() { return !consoleAttached() && !usable(GetStdHandle(STD_OUTPUT_HANDLE)); }

void detachConsole() { FreeConsole(); }

void messageBox(std::string_view text, bool warning) {
  UINT style =
      MB_OK | MB_TOPMOST | MB_SETFOREGROUND | (warning ? MB_ICONWARNING : MB_ICONINFORMATION);
  MessageBoxW(nullptr, widen(text).c_str(), L"Dorvanelle", style);
}

}  // namespace dv
