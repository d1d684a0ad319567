// The one way to the shell's notification area, with the answer of a slow
// shell taken for what it may really mean.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <functional>

#include "core/log.h"
#include "ui/window_win.h"

namespace dv {

namespace {

// Window thread only, like every use of the icon.
std::function<BOOL(DWORD, NOTIFYICONDATAW*)>& shellNotify() {
  static std::function<BOOL(DWORD, NOTIFYICONDATAW*)> f;
  return f;
}

bool call(DWORD operation, NOTIFYICONDATAW& data) {
  auto& f = shellNotify();
  return (f ? f(operation, &data) : Shell_NotifyIconW(operation, &data)) != FALSE;
}

}  // namespace

bool trayCall(DWORD operation, NOTIFYICONDATAW& data) {
  if (call(operation, data)) return true;
  if (operation != NIM_ADD) return false;
  // Added after all (the shell's time limit passed first), or there already.
  if (call(NIM_MODIFY, data)) {
    logf("значок в трее уже был на месте");
    return true;
  }
  return false;
}

void setShellNotifyForTesting(std::function<BOOL(DWORD, NOTIFYICONDATAW*)> shell) {
  shellNotify() = std::move(shell);
}

}  // namespace dv
