// An agent started elevated (the downloaded file run as administrator) would
// get none of the messages that the user's normal processes send it: the
// system filters them by integrity level (UIPI). Exactly those it needs are let
// through: a drop from Explorer, the shell's TaskbarCreated, and a second
// process's show request and summary hand-over.
#include <windows.h>

#include "ui/window_win.h"

namespace dv {

namespace {

// WM_DROPFILES brings its file list with this one.
constexpr UINT kCopyGlobalData = 0x0049;

}  // namespace

void allowMessagesFromBelow(HWND w, UINT taskbarCreated) {
  for (UINT msg : {static_cast<UINT>(WM_DROPFILES), kCopyGlobalData, static_cast<UINT>(WM_COPYDATA),
                   static_cast<UINT>(kMsgShow), taskbarCreated}) {
    // Without effect (and harmless) for a process that is not elevated.
    if (msg != 0) ChangeWindowMessageFilterEx(w, msg, MSGFLT_ALLOW, nullptr);
  }
}

}  // namespace dv
