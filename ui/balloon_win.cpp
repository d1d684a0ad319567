// Balloons over the tray icon, or a flashing taskbar button without one.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "ui/window_win.h"

namespace dv {

void balloon(std::string_view title, std::string_view text, std::string_view kind,
             std::string_view link) {
  ui.clickKind = std::string(kind);
  ui.clickLink = std::string(link);
  if (ui.trayOn) {
    NOTIFYICONDATAW n{};
    n.cbSize = sizeof n;
    n.hWnd = ui.hwnd;
    n.uID = 1;
    n.uFlags = NIF_INFO;
    n.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    n.hBalloonIcon = ui.iconBig;
    copyUTF16(n.szInfoTitle, title);
    copyUTF16(n.szInfo, text);
    if (Shell_NotifyIconW(NIM_MODIFY, &n)) return;
  }
  FLASHWINFO f{};
  f.cbSize = sizeof f;
  f.hwnd = ui.hwnd;
  f.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  FlashWindowEx(&f);
}

}  // namespace dv
