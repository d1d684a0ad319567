// The window's side of the chat, the notices and the help button: the chat
// row and its tray menu items, opening the chat and the user's data page,
// problem boxes, notice balloons and what a click on a balloon does.
#include <windows.h>

#include <thread>

#include "base/utf.h"
#include "core/log.h"
#include "server/features.h"
#include "support/chat.h"
#include "support/chat_unread.h"
#include "support/diag.h"
#include "support/notices.h"
#include "support/open_page.h"
#include "ui/drop_text.h"
#include "ui/status.h"
#include "ui/window_win.h"

namespace dv {

namespace {

// Runs a page-opening step on a short-lived thread; a problem text it returns
// reaches the window only through showProblem.
template <class Open>
void openInThread(Open open) {
  std::thread([open] {
    try {
      if (auto problem = open()) showProblem(*problem);
    } catch (const std::exception& e) {
      logf("чат: страница не открылась: %v", e.what());
    } catch (...) {
      logf("чат: страница не открылась: %v", "непредвиденная ошибка");
    }
  }).detach();
}

std::string chatHint() {
  if (chatUnread.load() >= 1) return "Новый ответ в чате";
  if (chatNameState.load() == 2) return "Имя не указано";
  return "";
}

}  // namespace

void buildChat(int y) {
  ui.chatBtn = control(L"BUTTON", "Чат с Dorvanelle", BS_PUSHBUTTON | WS_TABSTOP, kIdChat, 20, y,
                       150, 28, ui.font);
  ui.profBtn = control(L"BUTTON", "Мои данные", BS_PUSHBUTTON | WS_TABSTOP, kIdProfile, 180, y, 120,
                       28, ui.font);
  ui.chatInfo = control(L"STATIC", "", SS_NOPREFIX, kIdChatInfo, 312, y + 5, 190, 20, ui.font);
  for (HWND h : {ui.chatBtn, ui.profBtn, ui.chatInfo}) ShowWindow(h, SW_HIDE);
  ui.chatShown = false;
}

void refreshChat() {
  bool offered = hasFeature("chat");
  if (offered != ui.chatShown) {
    for (HWND h : {ui.chatBtn, ui.profBtn, ui.chatInfo})
      ShowWindow(h, offered ? SW_SHOWNORMAL : SW_HIDE);
    ui.chatShown = offered;
  }
  std::string hint = chatHint();
  if (hint != ui.lastChat) {
    setText(ui.chatInfo, hint);
    ui.lastChat = hint;
  }
}

void chatMenu(HMENU menu) {
  if (!hasFeature("chat")) return;
  std::wstring chat =
      chatUnread.load() >= 1 ? L"Чат с Dorvanelle — новый ответ" : L"Чат с Dorvanelle";
  AppendMenuW(menu, MF_STRING, kIdMenuChat, chat.c_str());
  AppendMenuW(menu, MF_STRING, kIdMenuProfile, L"Мои данные");
}

void openChat() {
  ui.chatUnreadShown = false;
  const Config* cfg = ui.cfg;
  if (!cfg) return;
  openInThread([cfg] { return openChatPage(*cfg); });
}

void openProfile() {
  const Config* cfg = ui.cfg;
  if (!cfg) return;
  openInThread([cfg] { return openProfilePage(*cfg); });
}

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

void showProblem(std::string_view text) {
  logf("чат: %s", text);
  {
    std::lock_guard lock(ui.problemMu);
    ui.problem = std::string(text);
  }
  if (HWND w = ui.hwnd) PostMessageW(w, kMsgProblem, 0, 0);
}

void problemBox() {
  std::string text;
  {
    std::lock_guard lock(ui.problemMu);
    text = ui.problem;
  }
  if (text.empty()) return;
  MessageBoxW(ui.hwnd, widen(text).c_str(), L"Dorvanelle", MB_OK | MB_ICONINFORMATION);
}

void noticeArrived() {
  notice first;
  int count = 0;
  {
    std::lock_guard lock(ui.problemMu);
    first = ui.notice;
    count = ui.noticeN;
  }
  if (first.Title.empty()) return;
  balloon(first.Title, noticeBody(count, first), "notice", first.Link);
}

void balloonClicked() {
  if (ui.clickKind == "chat") return openChat();
  if (ui.clickLink.empty()) return showMain();
  std::string link = ui.clickLink;
  openInThread([link] { return openNoticeLink(link); });
}

}  // namespace dv
