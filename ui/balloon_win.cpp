// Balloons over the tray icon; the taskbar button flashes as well (ui/news_win.cpp).
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "ui/window_win.h"

namespace dv {

void balloon(std::string_view title, std::string_view text, std::string_view kind,
             std::string_view link) {
  ui.clickKind = std::string(kind);
  ui.clickLink = std::string(link);
  // A balloon the system suppresses still reports success: keep the text in sight too.
  keepNews(text);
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
    trayCall(NIM_MODIFY, n);
  }
}

}  // namespace dv
