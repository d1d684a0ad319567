// What a balloon said, kept where a person still sees it when the system
// swallows the balloon (Do Not Disturb, notifications off: Shell_NotifyIconW
// reports success all the same): in the window's title, which the taskbar
// button shows, at the head of the tray tip, and with the button flashing,
// until the window is next activated.
#include <windows.h>

#include "base/utf.h"
#include "ui/window_win.h"

namespace dv {

namespace {

std::string news;  // window thread only

void flash(DWORD flags) {
  FLASHWINFO f{};
  f.cbSize = sizeof f;
  f.hwnd = ui.hwnd;
  f.dwFlags = flags;
  FlashWindowEx(&f);
}

}  // namespace

void keepNews(std::string_view text) {
  if (!ui.hwnd || text.empty()) return;
  // Seen already: the window is in front.
  if (GetForegroundWindow() == ui.hwnd && IsWindowVisible(ui.hwnd) && !IsIconic(ui.hwnd)) return;
  std::string line(text.substr(0, text.find('\n')));
  news = line;
  SetWindowTextW(ui.hwnd, widen("Dorvanelle — " + line).c_str());
  flash(FLASHW_TRAY | FLASHW_TIMERNOFG);
}

void clearNews() {
  if (news.empty()) return;
  news.clear();
  SetWindowTextW(ui.hwnd, L"Dorvanelle");
  flash(FLASHW_STOP);
}

std::string withNews(const std::string& tip) {
  // First, so that the tip's 127 characters keep it.
  return news.empty() ? tip : news + "\n" + tip;
}

}  // namespace dv
