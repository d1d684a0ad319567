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
}

void buildPair(int top) {
  ui.pairShowBtn = control(L"BUTTON", "Привязать к приложению Тиркалона",
                           BS_PUSHBUTTON | WS_TABSTOP, kIdPairShow, 20, top, 330, 28, ui.font);
  ui.pairLabel =
      control(L"STATIC", "Код из приложения:", SS_NOPREFIX, 0, 20, top + 5, 132, 20, ui.font);
  ui.pairEdit = control(L"EDIT", "", WS_BORDER | WS_TABSTOP | ES_UPPERCASE | ES_AUTOHSCROLL,
                        kIdPairEdit, 156, top + 2, 120, 24, ui.font);
  ui.pairGoBtn = control(L"BUTTON", "Привязать", BS_PUSHBUTTON | WS_TABSTOP, kIdPairGo, 286, top,
                         100, 28, ui.font);
  for (HWND c : {ui.pairShowBtn, ui.pairLabel, ui.pairEdit, ui.pairGoBtn}) ShowWindow(c, SW_HIDE);
  ui.pairShown = -1;
}

void refreshPair() {
  int want = !isUnpaired() ? 0 : ui.pairOpen ? 2 : 1;
  if (want == ui.pairShown) return;
  ui.pairShown = want;
  ShowWindow(ui.pairShowBtn, want == 1 ? SW_SHOW : SW_HIDE);
  for (HWND c : {ui.pairLabel, ui.pairEdit, ui.pairGoBtn})
    ShowWindow(c, want == 2 ? SW_SHOW : SW_HIDE);
}

void pairShow() {
  ui.pairOpen = true;
  refreshPair();
  SetFocus(ui.pairEdit);
  setDropText(
      "Код даёт любое приложение Дорванеля, которое печатает этикетки: вкладка «Принтер», "
      "кнопка «Получить код».",
      0);
}

void pairGo() {
  if (ui.pairBusy) return;
  std::vector<std::string> codes = normalizeCode(windowText(ui.pairEdit));
  if (codes.empty())
    return setDropText("Это не похоже на код: в нём 8 латинских букв и цифр, например ABCD-EF23.",
                       0);
  ui.pairBusy = true;
  EnableWindow(ui.pairGoBtn, FALSE);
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
  ui.pairBusy = false;
  EnableWindow(ui.pairGoBtn, TRUE);
  if (!ui.cfg->token().empty()) {
    ui.pairOpen = false;
    setText(ui.pairEdit, "");
  }
}

}  // namespace dv
