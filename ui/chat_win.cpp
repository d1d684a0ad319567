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
  // The chat service does not know the user's name: say whose and where it is set.
  if (chatNameState.load() == 2) return "Укажите своё имя в «Мои данные»";
  return "";
}

}  // namespace

void buildChat(int y) {
  chatRow.chatBtn = control(L"BUTTON", "Чат с Dorvanelle", BS_PUSHBUTTON | WS_TABSTOP, kIdChat, 20,
                            y, 150, 28, ui.font);
  chatRow.profBtn = control(L"BUTTON", "Мои данные", BS_PUSHBUTTON | WS_TABSTOP, kIdProfile, 180, y,
                            120, 28, ui.font);
  chatRow.info = control(L"STATIC", "", SS_NOPREFIX, kIdChatInfo, 312, y + 5, 190, 20, ui.font);
  for (HWND h : {chatRow.chatBtn, chatRow.profBtn, chatRow.info}) ShowWindow(h, SW_HIDE);
  chatRow.shown = false;
}

void refreshChat() {
  bool offered = hasFeature("chat");
  if (offered != chatRow.shown) {
    for (HWND h : {chatRow.chatBtn, chatRow.profBtn, chatRow.info})
      ShowWindow(h, offered ? SW_SHOWNORMAL : SW_HIDE);
    chatRow.shown = offered;
  }
  std::string hint = chatHint();
  if (hint != chatRow.lastHint) {
    setText(chatRow.info, hint);
    chatRow.lastHint = hint;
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
  chatRow.unreadShown = false;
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
  if (dropPanel.helpBusy || !ui.cfg) return;
  dropPanel.helpBusy = true;
  EnableWindow(dropPanel.helpBtn, FALSE);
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
    std::lock_guard lock(chatRow.problemMu);
    chatRow.problem = std::string(text);
  }
  if (HWND w = ui.hwnd) PostMessageW(w, kMsgProblem, 0, 0);
}

void problemBox() {
  std::string text;
  {
    std::lock_guard lock(chatRow.problemMu);
    text = chatRow.problem;
  }
  if (text.empty()) return;
  MessageBoxW(ui.hwnd, widen(text).c_str(), L"Dorvanelle", MB_OK | MB_ICONINFORMATION);
}

void noticeArrived() {
  notice first;
  int count = 0;
  {
    std::lock_guard lock(chatRow.problemMu);
    first = chatRow.notice;
    count = chatRow.noticeN;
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

bool ChatRow::message(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_COMMAND:
      return command(LOWORD(wp), HIWORD(wp));
    case kMsgChatReply:
      unreadShown = true;
      balloon("Dorvanelle", "Новый ответ в чате. Нажмите, чтобы открыть.", "chat", "");
      return true;
    case kMsgProblem:
      problemBox();
      return true;
    case kMsgNotice:
      noticeArrived();
      return true;
    default:
      return false;
  }
}

bool ChatRow::command(int id, int) {
  switch (id) {
    case kIdChat:
    case kIdMenuChat:
      openChat();
      return true;
    case kIdProfile:
    case kIdMenuProfile:
      openProfile();
      return true;
    default:
      return false;
  }
}

}  // namespace dv
