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
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "support/window_hooks.h"

namespace dv {

// Messages from other threads and processes to the window.
enum : UINT {
  kMsgTray = WM_APP + 1,       // tray icon callback
  kMsgShow = WM_APP + 2,       // a second process asks for the window
  kMsgHide = WM_APP + 3,       // the update hand-over hides everything
  kMsgUnhide = WM_APP + 4,     // a failed hand-over brings it back
  kMsgChatReply = WM_APP + 5,  // a new chat reply
  kMsgProblem = WM_APP + 6,    // a problem text waits for its box
  kMsgDropText = WM_APP + 7,   // the drop status text changed
  kMsgNotice = WM_APP + 8,     // a batch of notices arrived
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

struct UIRecord {
  std::atomic<HWND> hwnd{nullptr};  // written once by the window thread, read by others
  HINSTANCE inst = nullptr;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  HFONT font = nullptr;
  HFONT bold = nullptr;
  HWND link = nullptr;
  HWND printers = nullptr;
  HWND radios[3] = {};
  int mode = 0;
  bool trayOn = false;
  std::string tip;
  std::string lastLink;
  std::string lastPrn;
  UINT taskbarRe = 0;
  Config* cfg = nullptr;

  // The chat row.
  HWND chatBtn = nullptr;
  HWND profBtn = nullptr;
  HWND chatInfo = nullptr;
  bool chatShown = false;
  std::string lastChat;
  bool chatUnreadShown = false;
  std::mutex problemMu;  // guards problem, notice and noticeN
  std::string problem;
  dv::notice notice;
  int noticeN = 0;
  std::string clickKind;
  std::string clickLink;

  // The drop panel (its status message travels through ui/drop_text.h).
  HWND dropCombo = nullptr;
  HWND dropStatus = nullptr;
  HWND helpBtn = nullptr;
  std::vector<std::string> dropIDs;
  std::string dropKey;
  std::string lastDrop;
  bool dropBusy = false;
  bool helpBusy = false;
  HWND sizeCombo = nullptr;
  HWND protoCombo = nullptr;
  HWND flipBox = nullptr;
  std::string ctlKey;
  bool sizeEditing = false;

  // The pairing row.
  HWND pairShowBtn = nullptr;
  HWND pairLabel = nullptr;
  HWND pairEdit = nullptr;
  HWND pairGoBtn = nullptr;
  int pairShown = -1;
  bool pairOpen = false;
  bool pairBusy = false;
};

extern UIRecord ui;

// One child control of the main window, with the child and visible styles and `font`.
HWND control(const wchar_t* cls, std::string_view text, DWORD style, int id, int x, int y, int w,
             int h, HFONT font);
void setText(HWND control, std::string_view text);
std::string windowText(HWND control);
std::string comboItemText(HWND combo, int index);
void showMain();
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
void refreshDrop();
void comboEvent(int id, int code);
void applyFlip();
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

}  // namespace dv
