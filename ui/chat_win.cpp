// The window's side of the chat, the notices and the help button. The chat
// row and its menu items are still to come: the row stays hidden and the menu
// has none. A problem text gets its box, and a balloon click brings the window.
#include <windows.h>

#include <thread>

#include "base/utf.h"
#include "drop/drop_text.h"
#include "support/diag.h"
#include "ui/status.h"
#include "ui/window_win.h"

namespace dv {

void buildChat(int) {}
void refreshChat() {}
void chatMenu(HMENU) {}
void openChat() {}
void openProfile() {}
void help() {
  if (ui.helpBusy || !ui.cfg) return;
  ui.helpBusy = true;
  EnableWindow(ui.helpBtn, FALSE);
  const Config* cfg = ui.cfg;
  setDropText(helpStartText(!cfg->token().empty()), 0);
  std::thread([cfg] {
    // The end of the flow: the window clears helpBusy and enables the button again.
    setDropText(helpGuarded(*cfg, statusPrinterList()), kHelpEnded);
  }).detach();
}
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
