// The window record and the helpers that the window's parts share (the main
// window, the drop panel, the pairing row, balloons). For *_win.cpp files of
// the window only; everything here runs on the window thread unless it says so.
#pragma once

#ifndef _WIN32
#error "ui/window_win.h is for Windows code only"
#endif

#include <windows.h>
// after windows.h
#include <objidl.h>
#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "support/window_hooks.h"

namespace dv {

// Messages from other threads and processes to the window.
enum : UINT {
  kMsgTray = WM_APP + 1,            // tray icon callback
  kMsgShow = WM_APP + 2,            // a second process asks for the window
  kMsgHide = WM_APP + 3,            // the update hand-over hides everything
  kMsgUnhide = WM_APP + 4,          // a failed hand-over brings it back
  kMsgChatReply = WM_APP + 5,       // a new chat reply
  kMsgProblem = WM_APP + 6,         // a problem text waits for its box
  kMsgDropText = WM_APP + 7,        // the drop status text changed
  kMsgNotice = WM_APP + 8,          // a batch of notices arrived
  kMsgLabel = WM_APP + 9,           // the picture of the last label changed
  kMsgHideMinimised = WM_APP + 10,  // tray only: the window was minimised
};

// Control and command ids.
enum : int {
  kIdLink = 101,
  kIdPrinters = 102,
  kIdChatInfo = 103,
  kIdDropCombo = 104,
  kIdDropStatus = 105,
  kIdSizeCombo = 106,
  kIdProtoCombo = 107,
  kIdPairEdit = 108,
  kIdLabelPicture = 109,
  kIdRadioFirst = 201,
  kIdExit = 302,
  kIdChat = 303,
  kIdProfile = 304,
  kIdHelp = 305,
  kIdPairShow = 306,
  kIdPairGo = 307,
  kIdFlip = 308,
  kIdMenuOpen = 401,
  kIdMenuExit = 402,
  kIdMenuChat = 403,
  kIdMenuProfile = 404,
  kIdMenuModeFirst = 501,
};

// The main window: its handle, fonts, icons, the status lines, where the
// agent is visible and the tray icon. The panels below keep their own
// controls and state; the window procedure hands each message to them first.
struct MainWindow {
  std::atomic<HWND> hwnd{nullptr};  // written once by the window thread, read by others
  HINSTANCE inst = nullptr;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  HFONT font = nullptr;
  HFONT bold = nullptr;
  UINT dpi = 96;  // the window's, from the monitor it is on
  HWND title = nullptr;
  HWND modeCaption = nullptr;
  HWND footer = nullptr;
  HWND exitBtn = nullptr;
  HWND link = nullptr;
  HWND printers = nullptr;
  HWND radios[3] = {};
  int mode = 0;
  bool trayOn = false;
  std::string tip;
  std::string lastLink;
  std::string lastPrn;
  std::string layoutKey;  // what the last layout was measured for
  int busyHeight = 0;     // the client height last laid out, kept while a batch prints
  UINT taskbarRe = 0;
  Config* cfg = nullptr;
  // What a click on the newest balloon opens.
  std::string clickKind;
  std::string clickLink;
};

// A panel of the window. `message` takes what belongs to the panel (its
// controls' notifications, its WM_APP messages) and says whether it did;
// `command` does the same for a control or menu id.
struct Panel {
  virtual ~Panel() = default;
  virtual bool message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) = 0;
  virtual bool command(int id, int code) = 0;
};

// The chat row, its tray menu items, problem boxes and notice balloons.
struct ChatRow : Panel {
  HWND chatBtn = nullptr;
  HWND profBtn = nullptr;
  HWND info = nullptr;
  bool shown = false;
  std::string lastHint;
  bool unreadShown = false;
  std::mutex problemMu;  // guards problem, notice and noticeN
  std::string problem;
  dv::notice notice;
  int noticeN = 0;
  bool message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  bool command(int id, int code) override;
};

// The pairing row: a button while unpaired, then the code field.
struct PairRow : Panel {
  HWND showBtn = nullptr;
  HWND label = nullptr;
  HWND edit = nullptr;
  HWND goBtn = nullptr;
  int shown = -1;  // the state last applied: -1 none yet, 0 hidden, 1 button, 2 code field
  bool open = false;
  bool busy = false;
  bool message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  bool command(int id, int code) override;
};

// The drop panel (its status message travels through ui/drop_text.h) with
// the picture of the last label.
struct DropPanel : Panel {
  HWND hint = nullptr;
  HWND printerCaption = nullptr;
  HWND labelCaption = nullptr;
  HWND mmLabel = nullptr;
  HWND langCaption = nullptr;
  HWND combo = nullptr;
  HWND status = nullptr;
  HWND helpBtn = nullptr;
  std::vector<std::string> ids;  // the printer behind each entry of the list
  std::string chosen;            // the printer for dropped files, as last loaded
  std::string key;               // of the list as last loaded; empty forces a reload
  std::string lastText;
  bool busy = false;
  bool helpBusy = false;
  HWND sizeCombo = nullptr;
  HWND protoCombo = nullptr;
  HWND flipBox = nullptr;
  std::string ctlKey;
  bool sizeEditing = false;
  std::string sizeProblem;  // stays in the status line until the size or printer changes
  std::string fleeting;     // a message that gives way to the panel's line at fleetingUntil
  ULONGLONG fleetingUntil = 0;
  HWND picture = nullptr;         // the last label, small, beside the status line
  HBITMAP pictureBits = nullptr;  // its dots at full size
  SIZE pictureSize{};
  HWND pictureFull = nullptr;  // the window that shows it at full size
  bool message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  bool command(int id, int code) override;
};

extern MainWindow ui;
extern ChatRow chatRow;
extern PairRow pairRow;
extern DropPanel dropPanel;

// One child control of the main window, with the child and visible styles and `font`.
HWND control(const wchar_t* cls, std::string_view text, DWORD style, int id, int x, int y, int w,
             int h, HFONT font);
void setText(HWND control, std::string_view text);
std::string windowText(HWND control);
std::string comboItemText(HWND combo, int index);
void showMain();
// The tray icon takes the current small icon (after a DPI change).
void trayIconChanged();
// True when the window is hidden or minimised: news then comes as a balloon.
bool windowHidden();

// Copies `text` as UTF-16 into a fixed array, zero-terminated, cut to fit.
template <size_t N>
void copyUTF16(wchar_t (&dest)[N], std::string_view text);
void copyUTF16(wchar_t* dest, size_t n, std::string_view text);
template <size_t N>
void copyUTF16(wchar_t (&dest)[N], std::string_view text) {
  copyUTF16(dest, N, text);
}

// Every call of Shell_NotifyIconW goes through here (ui/tray_win.cpp). After a
// slow sign-in the shell can report an add as failed after its own time limit
// and yet add the icon; every later add then fails as a duplicate. So a
// failed add is followed by a modify: true when either took.
bool trayCall(DWORD operation, NOTIFYICONDATAW& data);
// Tests script the shell's answers; an empty function restores the shell.
void setShellNotifyForTesting(std::function<BOOL(DWORD, NOTIFYICONDATAW*)> shell);

// A balloon for each text of core/told.h not yet shown in one (ui/told_win.cpp).
void balloonTold();

// Balloons over the tray icon (a flashing taskbar button when there is none).
void balloon(std::string_view title, std::string_view text, std::string_view kind,
             std::string_view link);
void balloonClicked();
// A balloon's text also goes to the window's title and the tray tip, with the
// taskbar button flashing, until the window is activated (ui/news_win.cpp).
void keepNews(std::string_view text);
// Lets the few messages from the user's normal processes reach an elevated
// agent's window (ui/uipi_win.cpp).
void allowMessagesFromBelow(HWND w, UINT taskbarCreated);
void clearNews();
std::string withNews(const std::string& tip);

// Lays the controls out from the measured texts at the window's DPI and sizes
// the window to fit, within the work area; cheap when nothing changed.
void layoutWindow(bool force = false);
// The window's DPI changed (another monitor): fonts, icons and layout anew.
void dpiChanged(UINT dpi, const RECT* suggested);
// The user changed the text size: fonts and layout anew.
void textSizeChanged();
// Pixels at 96 DPI to the window's pixels.
int scaled(int pixels);
HFONT newFont(int pixels, int weight);
// The application icon at the size of a system metric for the window's DPI.
HICON loadIcon(int metricX, int metricY);
// A window class of the program with its icons, arrow cursor and dialog
// background; true when it is registered (also by an earlier call).
bool registerWindowClass(const wchar_t* name, WNDPROC proc);
UINT windowDpi(HWND w);

// The panels: built with their top y, refreshed on every tick.
void buildChat(int top);
void refreshChat();
void chatMenu(HMENU menu);
// Any thread: logs the text and hands it to the window's message box.
void showProblem(std::string_view text);
void problemBox();
void noticeArrived();
void openChat();
void openProfile();
void help();

void buildPair(int top);
void refreshPair();
void pairShow();
void pairGo();
void pairEnded();

void buildDrop(int top);
// The panel's message `text`, as it stands now, gives way to the panel's own
// line after `ms` (unless another message replaced it meanwhile).
void dropTextFor(const std::string& text, DWORD ms);
void refreshDrop();
void comboEvent(int id, int code);
void applyFlip();
// Enter in the size field: the typed size applies now, or its error shows.
void sizeEntered();
void dropped(HDROP drop);
// Files to print as a batch, from a drop of either kind; `temporary` are
// removed after printing (and at once when a batch still prints).
void droppedPaths(std::vector<std::string> paths, std::vector<std::string> temporary);
// The window as an OLE drop target (ui/drop_target_win.cpp): files from
// Explorer, and attachments from a mail program, which come as file
// descriptors and contents rather than as files. On the window thread, after
// OleInitialize.
void registerDropTarget(HWND w);
void revokeDropTarget(HWND w);
struct DroppedFiles {
  std::vector<std::string> paths;
  std::vector<std::string> temporary;  // written here, to be removed after printing
};
// The files a drop carries: Explorer's names, or each attachment's contents
// written into `folder` under its own (tidied) name.
Result<DroppedFiles> droppedFiles(IDataObject* data, const std::filesystem::path& folder);
void dropStatusArrived();
LRESULT copyData(const COPYDATASTRUCT* record);

// The picture of the last label: its control (built by buildDrop), what the
// window does with a new picture, with a click on it and with its drawing.
void buildLabelPicture();
// Any thread: the picture goes (nothing of a batch printed).
void forgetLabel();
void labelArrived();
void labelClicked();
void drawLabel(const DRAWITEMSTRUCT* item);

}  // namespace dv
