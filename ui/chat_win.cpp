// The window's side of the chat and the notices: the row stays empty and
// hidden, and the menu has no chat items, until the chat comes with its loop.
// A problem text still gets its box, and a balloon click brings the window.
#include <windows.h>

#include "base/utf.h"
#include "ui/window_win.h"

namespace dv {

void buildChat(int) {}
void refreshChat() {}
void chatMenu(HMENU) {}
void openChat() {}
void openProfile() {}
void help() {}
void noticeArrived() {}

void problemBox() {
  std::string text;
  {
    std::lock_guard lock(ui.problemMu);
    text = ui.problem;
  }
  if (text.empty()) return;
  MessageBoxW(ui.hwnd, widen(text).c_str(), L"Dorvanelle", MB_OK | MB_ICONINFORMATION);
}

void balloonClicked() { showMain(); }

}  // namespace dv
