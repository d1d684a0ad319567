// The main window, the tray icon and the window thread's message loop.
#include <windows.h>
// after windows.h
#include <ole2.h>
#include <shellapi.h>

#include <exception>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "build_settings.h"
#include "core/log.h"
#include "server/job_loop.h"
#include "server/work.h"
#include "ui/drop_text.h"
#include "ui/status.h"
#include "ui/told_lines.h"
#include "ui/window.h"
#include "ui/window_win.h"

namespace dv {

MainWindow ui;
ChatRow chatRow;
PairRow pairRow;
DropPanel dropPanel;

namespace {

constexpr int kModes = kShowModes;

// The tray icon is taken away for an update hand-over and at the Exit: no
// retry may bring it back then.
bool trayWithdrawn = false;

// A start at sign-in can come before the shell is ready, and under Wine right
// after the prefix's services restarted CreateWindowExW failed now and then:
// the window is tried again, a few seconds apart, for two minutes.
constexpr int kCreateTries = 24;
constexpr DWORD kCreatePauseMs = 5000;

void checkRadios() {
  for (int i = 0; i < kModes; ++i)
    SendMessageW(ui.radios[i], BM_SETCHECK, i == ui.mode ? BST_CHECKED : BST_UNCHECKED, 0);
}

void build() {
  ui.font = newFont(15, 400);
  ui.bold = newFont(20, 600);
  HWND w = ui.hwnd;
  SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ui.iconSmall));
  SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ui.iconBig));
  // Positions are the base geometry; layoutWindow fits them to the texts.
  ui.title = control(L"STATIC", std::string("Dorvanelle ") + build::kVersion, SS_NOPREFIX, 0, 20,
                     14, 460, 28, ui.bold);
  ui.link = control(L"STATIC", "", SS_NOPREFIX, kIdLink, 20, 50, 460, 40, ui.font);
  ui.printers = control(L"STATIC", "", SS_NOPREFIX, kIdPrinters, 20, 92, 460, 40, ui.font);
  ui.modeCaption =
      control(L"STATIC", "Где виден Dorvanelle:", SS_NOPREFIX, 0, 20, 142, 460, 20, ui.font);
  for (int i = 0; i < kModes; ++i) {
    DWORD style = BS_AUTORADIOBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
    ui.radios[i] = control(L"BUTTON", showModeLabel(i), style, kIdRadioFirst + i, 30, 166 + 24 * i,
                           400, 22, ui.font);
  }
  // The chat row and the pairing row share one row: the chat shows only for
  // a paired agent, the pairing row only for an unpaired one.
  buildChat(250);
  buildPair(250);
  buildDrop(286);
  ui.footer = control(L"STATIC", "Окно можно закрыть: печать идёт сама.", SS_NOPREFIX, 0, 20, 454,
                      330, 20, ui.font);
  ui.exitBtn =
      control(L"BUTTON", "Выйти", BS_PUSHBUTTON | WS_TABSTOP, kIdExit, 380, 448, 100, 28, ui.font);
  checkRadios();
}

bool notify(DWORD operation) {
  NOTIFYICONDATAW n{};
  n.cbSize = sizeof n;
  n.hWnd = ui.hwnd;
  n.uID = 1;
  n.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  n.uCallbackMessage = kMsgTray;
  n.hIcon = ui.iconSmall;
  copyUTF16(n.szTip, ui.tip);
  return trayCall(operation, n);
}

// Also on every tick: an add the shell refused (not ready yet at sign-in) is tried again.
void applyTray() {
  if (trayWithdrawn) return;
  if (ui.mode != kShowTaskbar && !ui.trayOn) {
    if (ui.tip.empty()) ui.tip = withNews(trayTip());
    ui.trayOn = notify(NIM_ADD);
  } else if (ui.mode == kShowTaskbar && ui.trayOn) {
    notify(NIM_DELETE);
    ui.trayOn = false;
  }
}

void refresh() {
  auto [link, printers] = statusLines(std::chrono::system_clock::now());
  std::vector<Told> told = toldNow();
  link = withTold(link, told);
  if (link != ui.lastLink) {
    setText(ui.link, link);
    ui.lastLink = link;
  }
  refreshChat();
  refreshPair();
  refreshDrop();
  // The printers line is fitted to its box there: it names what fits.
  layoutWindow();
  std::string tip = withNews(toldTip(trayTip(), told));
  if (tip != ui.tip) {
    ui.tip = tip;
    if (ui.trayOn) notify(NIM_MODIFY);
  }
  applyTray();
  balloonTold();
}

void setMode(int m) {
  if (m < 0 || m >= kModes || m == ui.mode) return;
  ui.mode = m;
  if (auto r = saveShow(m); !r) logf("выбор значка не сохранён: %v", r.error());
  logf("значок: %s", showModeValue(m));
  checkRadios();
  applyTray();
  HWND w = ui.hwnd;
  if (m != kShowTray) {
    if (!IsWindowVisible(w)) ShowWindow(w, SW_SHOWMINNOACTIVE);
  } else if (IsIconic(w)) {
    ShowWindow(w, SW_HIDE);
  }
}

void closeMain() { ShowWindow(ui.hwnd, ui.mode == kShowTray ? SW_HIDE : SW_MINIMIZE); }

void exitAgent() {
  int answer = MessageBoxW(ui.hwnd,
                           L"Печать на этот компьютер остановится до следующего входа в Windows. "
                           L"Выйти из Dorvanelle?",
                           L"Dorvanelle", MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) return;
  ShowWindow(ui.hwnd, SW_HIDE);
  trayWithdrawn = true;
  // Whatever the flag says: an add reported as failed may have added it.
  notify(NIM_DELETE);
  ui.trayOn = false;
  // The label being printed is finished first; the window does not wait for it.
  std::thread([] {
    pauseWork();
    logf("выход по просьбе человека");
    ExitProcess(0);
  }).detach();
}

void command(int id);

Panel* const panels[] = {&chatRow, &pairRow, &dropPanel};

void trayMenu() {
  HMENU menu = CreatePopupMenu();
  HMENU modes = CreatePopupMenu();
  for (int i = 0; i < kModes; ++i)
    AppendMenuW(modes, MF_STRING | MFT_RADIOCHECK | (i == ui.mode ? MF_CHECKED : 0),
                kIdMenuModeFirst + i, widen(showModeLabel(i)).c_str());
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, widen(ui.tip).c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kIdMenuOpen, L"Открыть окно");
  chatMenu(menu);
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(modes), L"Значок");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kIdMenuExit, L"Выйти");
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(ui.hwnd);
  int chosen = static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, ui.hwnd, nullptr));
  PostMessageW(ui.hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
  command(chosen);
}

void command(int id) {
  // The tray menu's chat items reach the chat row this way.
  for (Panel* p : panels)
    if (p->command(id, 0)) return;
  if (id >= kIdRadioFirst && id < kIdRadioFirst + kModes) return setMode(id - kIdRadioFirst);
  if (id >= kIdMenuModeFirst && id < kIdMenuModeFirst + kModes)
    return setMode(id - kIdMenuModeFirst);
  switch (id) {
    case kIdExit:
    case kIdMenuExit:
      return exitAgent();
    case kIdMenuOpen:
      return showMain();
    case IDCANCEL:  // Esc, when no panel took it: as the close box
      return closeMain();
    default:
      return;
  }
}

LRESULT handle(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  for (Panel* p : panels) {
    LRESULT result = 0;
    if (p->message(msg, wp, lp, result)) return result;
  }
  switch (msg) {
    case WM_DESTROY:
      return 0;
    case WM_CLOSE:
      closeMain();
      return 0;
    case WM_SIZE:
      // Tray only: a minimised window leaves the taskbar too.
      // Hidden once the minimising is over: hiding inside it leaves it shown.
      if (wp == SIZE_MINIMIZED && ui.mode == kShowTray) PostMessageW(w, kMsgHideMinimised, 0, 0);
      return 0;
    case kMsgHideMinimised:
      if (ui.mode == kShowTray && IsIconic(w)) ShowWindow(w, SW_HIDE);
      return 0;
    case WM_DPICHANGED:
      dpiChanged(LOWORD(wp), reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_SETTINGCHANGE:
      // The taskbar moved or came up, or the user made the text bigger.
      if (wp == SPI_SETWORKAREA) layoutWindow(true);
      if (wp == SPI_SETNONCLIENTMETRICS) textSizeChanged();
      break;
    case WM_COMMAND:
      command(LOWORD(wp));
      return 0;
    case WM_TIMER:
      refresh();
      // A busy shell can finish the minimising after the hide was tried.
      if (ui.mode == kShowTray && IsIconic(w) && IsWindowVisible(w)) ShowWindow(w, SW_HIDE);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) clearNews();
      break;
    case WM_POWERBROADCAST:
      // Sent to every top-level window, hidden ones too, once the computer woke.
      if (wp == PBT_APMRESUMEAUTOMATIC) systemResumed();
      return TRUE;

    case kMsgTray:
      switch (LOWORD(lp)) {
        case WM_CONTEXTMENU:
        case WM_RBUTTONUP:
          trayMenu();
          break;
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
          showMain();
          break;
        case NIN_BALLOONUSERCLICK:
          balloonClicked();
          break;
        default:
          break;
      }
      return 0;
    case kMsgShow:
      showMain();
      return 0;
    case kMsgHide:
      trayWithdrawn = true;
      notify(NIM_DELETE);
      ui.trayOn = false;
      ShowWindow(w, SW_HIDE);
      return 0;
    case kMsgUnhide:
      trayWithdrawn = false;
      applyTray();
      if (ui.mode != kShowTray) ShowWindow(w, SW_SHOWMINNOACTIVE);
      return 0;
    default:
      break;
  }
  if (ui.taskbarRe != 0 && msg == ui.taskbarRe) {
    // The shell was (re)started: its new notification area knows no icons.
    // Also the first chance for an icon whose first add was refused.
    if (ui.mode != kShowTaskbar && !trayWithdrawn) {
      ui.trayOn = notify(NIM_ADD);
      return 0;
    }
  }
  return DefWindowProcW(w, msg, wp, lp);
}

LRESULT CALLBACK wndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // No failure may cross into the system's code; the window lives on.
  try {
    return handle(w, msg, wp, lp);
  } catch (const std::exception& e) {
    logf("окно Dorvanelle: %v", e.what());
  } catch (...) {
    logf("окно Dorvanelle: %v", "непредвиденная ошибка");
  }
  return 0;
}

Error systemError(std::string_view what) { return Error::wrap(what, lastSystemError()); }

// One try at the window on this thread; `retry` when it should be tried again
// on a fresh thread: under Wine a thread whose first CreateWindowExW failed
// with "Invalid window handle" kept failing for a minute and more.
Result<> uiLoop(int attempt, bool& retry) {
  retry = false;
  ui.inst = GetModuleHandleW(nullptr);
  ui.mode = loadShow();
  ui.dpi = windowDpi(nullptr);
  ui.iconBig = loadIcon(SM_CXICON, SM_CYICON);
  ui.iconSmall = loadIcon(SM_CXSMICON, SM_CYSMICON);
  ui.taskbarRe = RegisterWindowMessageW(L"TaskbarCreated");
  // For the OLE drop target: a mail program's attachments come that way only.
  HRESULT ole = OleInitialize(nullptr);
  HWND w = nullptr;
  bool registered = registerWindowClass(L"DorvanelleWindow", wndProc);
  if (registered)
    w = CreateWindowExW(0, L"DorvanelleWindow", L"Dorvanelle",
                        WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT, 520,
                        544, nullptr, nullptr, ui.inst, nullptr);
  if (!w) {
    Error e = systemError(registered ? "окно не создано" : "класс окна не зарегистрирован");
    if (SUCCEEDED(ole)) OleUninitialize();
    if (attempt == 1) logf("окно Dorvanelle не открылось: %v (печать идёт и без него)", e);
    if (attempt == kCreateTries) {
      logf("окно Dorvanelle не открылось и после %d попыток: %v", attempt, e);
      return ok();
    }
    retry = true;
    return ok();
  }
  if (attempt > 1) logf("окно Dorvanelle открылось с %d-й попытки", attempt);
  allowMessagesFromBelow(w, ui.taskbarRe);
  if (SUCCEEDED(ole)) registerDropTarget(w);
  ui.hwnd = w;
  if (UINT dpi = windowDpi(w); dpi != ui.dpi) {
    // The window opened on a monitor of another scale than the system's.
    ui.dpi = dpi;
    ui.iconBig = loadIcon(SM_CXICON, SM_CYICON);
    ui.iconSmall = loadIcon(SM_CXSMICON, SM_CYSMICON);
  }
  build();
  refresh();
  applyTray();
  if (getEnv("DORVANELLE_SHOW") == "1" && getEnv("DORVANELLE_QUIET") != "1")
    showMain();
  else if (ui.mode != kShowTray)
    ShowWindow(w, SW_SHOWMINNOACTIVE);
  unsetEnv("DORVANELLE_SHOW");  // not for the processes started later
  SetTimer(w, 1, 2000, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    // Tab between the controls, Enter for the field that has the focus.
    if (IsDialogMessageW(w, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return ok();
}

}  // namespace

bool registerWindowClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = ui.inst;
  wc.hIcon = ui.iconBig;
  wc.hIconSm = ui.iconSmall;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND control(const wchar_t* cls, std::string_view text, DWORD style, int id, int x, int y, int w,
             int h, HFONT font) {
  HWND c =
      CreateWindowExW(0, cls, widen(text).c_str(), style | WS_CHILD | WS_VISIBLE, x, y, w, h,
                      ui.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ui.inst, nullptr);
  SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return c;
}

void setText(HWND control, std::string_view text) { SetWindowTextW(control, widen(text).c_str()); }

std::string windowText(HWND control) {
  int n = GetWindowTextLengthW(control);
  if (n <= 0) return {};
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  int got = GetWindowTextW(control, buf.data(), n + 1);
  buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return narrow(buf);
}

std::string comboItemText(HWND combo, int index) {
  LRESULT n = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
  if (n < 0) return {};
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  LRESULT got = SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return narrow(buf);
}

void showMain() {
  HWND w = ui.hwnd;
  ShowWindow(w, IsIconic(w) ? SW_RESTORE : SW_SHOWNORMAL);
  SetForegroundWindow(w);
}

void trayIconChanged() {
  if (ui.trayOn) notify(NIM_MODIFY);
}

bool windowHidden() { return !IsWindowVisible(ui.hwnd) || IsIconic(ui.hwnd); }

void copyUTF16(wchar_t* dest, size_t n, std::string_view text) {
  if (n == 0) return;
  std::wstring w = widen(text);
  size_t len = std::min(w.size(), n - 1);
  std::copy(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(len), dest);
  dest[len] = L'\0';
}

void hideWindowForHandover() {
  if (HWND w = ui.hwnd) SendMessageW(w, kMsgHide, 0, 0);
}
void unhideWindowAfterHandover() {
  if (HWND w = ui.hwnd) SendMessageW(w, kMsgUnhide, 0, 0);
}
void postDropText() {
  if (HWND w = ui.hwnd) PostMessageW(w, kMsgDropText, 0, 0);
}
void postChatReply() {
  if (HWND w = ui.hwnd) PostMessageW(w, kMsgChatReply, 0, 0);
}
void postNotices(int count, const notice& first) {
  {
    std::lock_guard lock(chatRow.problemMu);
    chatRow.notice = first;
    chatRow.noticeN = count;
  }
  if (HWND w = ui.hwnd) PostMessageW(w, kMsgNotice, 0, 0);
}

// The window thread; a window that could not be made is tried again, a few
// seconds later, on a thread of its own.
void windowThread(int attempt) {
  bool retry = false;
  try {
    if (auto r = uiLoop(attempt, retry); !r)
      logf("окно Dorvanelle не открылось: %v (печать идёт и без него)", r.error());
  } catch (const std::exception& e) {
    logf("окно Dorvanelle остановилось: %v (печать идёт и без него)", e.what());
  } catch (...) {
    logf("окно Dorvanelle остановилось: %v (печать идёт и без него)", "непредвиденная ошибка");
  }
  // The thread's windows are gone with it: the hooks do nothing from now on.
  ui.hwnd = nullptr;
  if (!retry) return;
  Sleep(kCreatePauseMs);
  std::thread([attempt] { windowThread(attempt + 1); }).detach();
}

bool startUI(Config& cfg) {
  if (getEnv("FERROWICK_NO_UI") == "1") return false;
  ui.cfg = &cfg;
  std::thread([] { windowThread(1); }).detach();
  return true;
}

bool showRunning(std::chrono::milliseconds wait) {
  HWND w = FindWindowW(L"DorvanelleWindow", nullptr);
  if (!w && wait.count() > 0 && getEnv("FERROWICK_NO_UI") != "1") {
    auto until = std::chrono::steady_clock::now() + wait;
    while (!w && std::chrono::steady_clock::now() < until) {
      Sleep(100);
      w = FindWindowW(L"DorvanelleWindow", nullptr);
    }
  }
  if (!w) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != 0) AllowSetForegroundWindow(pid);
  return PostMessageW(w, kMsgShow, 0, 0) != FALSE;
}

}  // namespace dv
