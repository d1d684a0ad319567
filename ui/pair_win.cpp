// The pairing row of the window: a button while the agent waits for pairing,
// then the code field; the claim runs on a task of its own.
#include <windows.h>

#include <exception>
#include <thread>

#include "core/log.h"
#include "server/pairing.h"
#include "ui/drop_text.h"
#include "ui/status.h"
#include "ui/window_win.h"

namespace dv {

namespace {
constexpr std::string_view kNoLink = "Нет связи с сервером. Попробуйте ещё раз через минуту.";
constexpr DWORD kPairedTextLasts = 8000;  // ms
}  // namespace

void buildPair(int top) {
  pairRow.showBtn = control(L"BUTTON", "Привязать к приложению Тиркалона",
                            BS_PUSHBUTTON | WS_TABSTOP, kIdPairShow, 20, top, 330, 28, ui.font);
  pairRow.label =
      control(L"STATIC", "Код из приложения:", SS_NOPREFIX, 0, 20, top + 5, 132, 20, ui.font);
  pairRow.edit = control(L"EDIT", "", WS_BORDER | WS_TABSTOP | ES_UPPERCASE | ES_AUTOHSCROLL,
                         kIdPairEdit, 156, top + 2, 120, 24, ui.font);
  pairRow.goBtn = control(L"BUTTON", "Привязать", BS_PUSHBUTTON | WS_TABSTOP, kIdPairGo, 286, top,
                          100, 28, ui.font);
  for (HWND c : {pairRow.showBtn, pairRow.label, pairRow.edit, pairRow.goBtn})
    ShowWindow(c, SW_HIDE);
  pairRow.shown = -1;
}

void refreshPair() {
  int want = !isUnpaired() ? 0 : pairRow.open ? 2 : 1;
  if (want == pairRow.shown) return;
  pairRow.shown = want;
  ShowWindow(pairRow.showBtn, want == 1 ? SW_SHOW : SW_HIDE);
  for (HWND c : {pairRow.label, pairRow.edit, pairRow.goBtn})
    ShowWindow(c, want == 2 ? SW_SHOW : SW_HIDE);
}

void pairShow() {
  pairRow.open = true;
  refreshPair();
  SetFocus(pairRow.edit);
  setDropText(
      "Код даёт любое приложение Дорванеля, которое печатает этикетки: вкладка «Принтер», "
      "кнопка «Получить код».",
      0);
}

void pairGo() {
  if (pairRow.busy) return;
  std::vector<std::string> codes = normalizeCode(windowText(pairRow.edit));
  if (codes.empty())
    return setDropText("Это не похоже на код: в нём 8 латинских букв и цифр, например ABCD-EF23.",
                       0);
  pairRow.busy = true;
  EnableWindow(pairRow.goBtn, FALSE);
  setDropText("Привязываю…", 0);
  std::thread([cfg = ui.cfg, codes = std::move(codes)] {
    std::string text;
    try {
      text = pairFromWindow(*cfg, codes);
    } catch (const std::exception& e) {
      logf("привязка из окна: %v", e.what());
      text = std::string(kNoLink);
    } catch (...) {
      logf("привязка из окна: %v", "непредвиденная ошибка");
      text = std::string(kNoLink);
    }
    setDropText(text, kPairingEnded);
  }).detach();
}

void pairEnded() {
  pairRow.busy = false;
  EnableWindow(pairRow.goBtn, TRUE);
  if (!ui.cfg->token().empty()) {
    pairRow.open = false;
    setText(pairRow.edit, "");
    // Line 1 says so from now on: the panel's own line comes back soon.
    dropTextFor(currentDropText(), kPairedTextLasts);
  }
}

// Esc: the code field closes again, back to the button; its hint goes too.
bool pairHide() {
  if (!pairRow.open || pairRow.busy) return false;
  pairRow.open = false;
  setText(pairRow.edit, "");
  refreshPair();
  SetFocus(pairRow.showBtn);
  setDropText("", 0);
  return true;
}

bool PairRow::message(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  result = 0;
  return msg == WM_COMMAND && command(LOWORD(wp), HIWORD(wp));
}

bool PairRow::command(int id, int) {
  switch (id) {
    case kIdPairShow:
      pairShow();
      return true;
    case kIdPairGo:
      pairGo();
      return true;
    case kIdPairEdit:  // the field's own notifications
      return true;
    case IDOK:  // Enter, as the dialog manager reports it
      if (!edit || GetFocus() != edit) return false;
      pairGo();
      return true;
    case IDCANCEL:  // Esc
      return pairHide();
    default:
      return false;
  }
}

}  // namespace dv
