// The window's geometry, worked out from the texts it shows as the fonts
// really draw them, at the window's DPI. The base numbers are pixels at 96 DPI;
// each box is as high as its text, a hidden row takes no room, and the window
// is as high as its content: on a short work area (150 % on a 1366×768
// laptop) the gaps shrink, then the hint goes, then the status line's spare
// room, so that the window stays inside the work area of its monitor with no
// text cut.
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/format.h"
#include "base/utf.h"
#include "ui/status.h"
#include "ui/window_win.h"

namespace dv {

namespace {

// The DPI functions of Windows 10; older systems run at the system DPI.
template <class F>
F user32(const char* name) {
  static HMODULE m = GetModuleHandleW(L"user32.dll");
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

int metric(int index) {
  using Fn = int(WINAPI*)(int, UINT);
  static Fn f = user32<Fn>("GetSystemMetricsForDpi");
  return f ? f(index, ui.dpi) : GetSystemMetrics(index);
}

constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The frame around the client area at the window's DPI.
RECT frame() {
  RECT r{0, 0, 0, 0};
  using Fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static Fn f = user32<Fn>("AdjustWindowRectExForDpi");
  if (!f || !f(&r, kStyle, FALSE, 0, ui.dpi)) AdjustWindowRectEx(&r, kStyle, FALSE, 0);
  return r;
}

// Measures with the font the control draws with, as a static control does.
class Measure {
 public:
  Measure() : dc_(GetDC(ui.hwnd)) {}
  ~Measure() { ReleaseDC(ui.hwnd, dc_); }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;

  int width(HFONT font, std::string_view text) {
    RECT r{0, 0, 0, 0};
    draw(font, text, r, DT_SINGLELINE);
    return r.right;
  }
  int height(HFONT font, std::string_view text, int width) {
    RECT r{0, 0, width, 0};
    draw(font, text.empty() ? std::string_view("X") : text, r, DT_WORDBREAK | DT_EXPANDTABS);
    return r.bottom;
  }
  int line(HFONT font) { return height(font, "Xg", 1000); }

 private:
  void draw(HFONT font, std::string_view text, RECT& r, UINT flags) {
    HGDIOBJ old = SelectObject(dc_, font);
    std::wstring w = widen(text);
    DrawTextW(dc_, w.c_str(), static_cast<int>(w.size()), &r, flags | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc_, old);
  }
  HDC dc_;
};

// Set when a control moved: the window then paints anew where it stood.
bool movedAny = false;

void place(HWND c, int x, int y, int w, int h) {
  RECT r{};
  GetWindowRect(c, &r);
  POINT p{r.left, r.top};
  ScreenToClient(ui.hwnd, &p);
  if (p.x == x && p.y == y && r.right - r.left == w && r.bottom - r.top == h) return;
  MoveWindow(c, x, y, w, h, TRUE);
  // A static keeps the pixels it still covers: its text must wrap anew.
  InvalidateRect(c, nullptr, TRUE);
  movedAny = true;
}

// The printers line as many names as fit in the box's two lines.
std::string printersText(Measure& m, int width) {
  PrintersLineParts parts = statusPrintersParts(dropPanel.chosen);
  int limit = 2 * m.line(ui.font);
  return fitPrintersLine(
      parts.titles,
      [&](const std::string& text) { return m.height(ui.font, text, width) <= limit; },
      parts.idlePorts);
}

// The combo's list as wide as its longest entry.
int longestItem(Measure& m, HWND combo) {
  int widest = 0;
  LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    widest = std::max(widest, m.width(ui.font, comboItemText(combo, static_cast<int>(i))));
  return widest;
}

UINT systemDpi() {
  HDC dc = GetDC(nullptr);
  int d = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return d >= 48 ? static_cast<UINT>(d) : 96;
}

// The user's text size ("make text bigger") as the system's message font
// carries it, against its usual 9 points (12 pixels at 96 DPI). The window's
// texts grow with it, never below their own size.
double textScale() {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  using Fn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  static Fn forDpi = user32<Fn>("SystemParametersInfoForDpi");
  int at96 = 0;
  if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0, 96))
    at96 = std::abs(static_cast<int>(m.lfMessageFont.lfHeight));
  else if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0))
    at96 = MulDiv(std::abs(static_cast<int>(m.lfMessageFont.lfHeight)), 96,
                  static_cast<int>(systemDpi()));
  return std::clamp(at96 / 12.0, 1.0, 2.5);
}

// Both fonts anew (the DPI or the text size changed), on every control.
void makeFonts() {
  HFONT oldFont = ui.font, oldBold = ui.bold;
  ui.font = newFont(15, 400);
  ui.bold = newFont(20, 600);
  if (!oldFont) return;
  EnumChildWindows(
      ui.hwnd,
      [](HWND c, LPARAM) -> BOOL {
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(c == ui.title ? ui.bold : ui.font),
                     TRUE);
        return TRUE;
      },
      0);
  DeleteObject(oldFont);
  DeleteObject(oldBold);
}

}  // namespace

UINT windowDpi(HWND w) {
  using Fn = UINT(WINAPI*)(HWND);
  static Fn f = user32<Fn>("GetDpiForWindow");
  if (f && w) {
    if (UINT d = f(w); d >= 48) return d;
  }
  // Windows 8.1 and 10 before 1607: the monitor's DPI, from shcore.
  if (w) {
    using MonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static HMODULE shcore = LoadLibraryW(L"shcore.dll");
    static auto forMonitor = shcore ? reinterpret_cast<MonitorFn>(reinterpret_cast<void*>(
                                          GetProcAddress(shcore, "GetDpiForMonitor")))
                                    : nullptr;
    UINT x = 0, y = 0;
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    if (forMonitor &&
        SUCCEEDED(
            forMonitor(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) &&
        y >= 48)
      return y;
  }
  return systemDpi();
}

int scaled(int pixels) { return MulDiv(pixels, static_cast<int>(ui.dpi), 96); }

HFONT newFont(int pixels, int weight) {
  int height = static_cast<int>(scaled(pixels) * textScale() + 0.5);
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

HICON loadIcon(int metricX, int metricY) {
  return static_cast<HICON>(
      LoadImageW(ui.inst, MAKEINTRESOURCEW(1), IMAGE_ICON, metric(metricX), metric(metricY), 0));
}

void layoutWindow(bool force) {
  if (!ui.hwnd || !dropPanel.status) return;
  Measure m;
  const int margin = scaled(20);
  const int line = m.line(ui.font);
  const int check = metric(SM_CXMENUCHECK) + scaled(6);  // box and gap of a radio or check box
  auto button = [&](HWND b, int base) {
    return std::max(scaled(base), m.width(ui.font, windowText(b)) + scaled(24));
  };
  auto caption = [&](HWND c, int base) {
    return std::max(scaled(base), m.width(ui.font, windowText(c)) + scaled(2));
  };

  // Widths first: the widest row sets the right edge of the content.
  int capW = std::max(caption(dropPanel.printerCaption, 64), caption(dropPanel.labelCaption, 64));
  int comboX = margin + capW + scaled(2);
  int arrow = metric(SM_CXVSCROLL) + scaled(10);
  int listW = longestItem(m, dropPanel.combo) + arrow;
  int dropW = std::clamp(listW, scaled(244), scaled(400));
  int helpW = button(dropPanel.helpBtn, 140);
  int row1 = comboX + dropW + scaled(10) + helpW;
  int sizeW = scaled(96), mmW = caption(dropPanel.mmLabel, 26);
  int flipW = std::max(scaled(118), check + m.width(ui.font, windowText(dropPanel.flipBox)));
  int langCapW = caption(dropPanel.langCaption, 42), langW = scaled(98);
  int row2 = comboX + sizeW + scaled(4) + mmW + scaled(4) + flipW + scaled(4) + langCapW +
             scaled(2) + langW;
  int pairLabelW = caption(pairRow.label, 132);
  int pairEnd =
      margin + pairLabelW + scaled(4) + scaled(120) + scaled(10) + button(pairRow.goBtn, 100);
  int pairShowW = button(pairRow.showBtn, 330);
  int chatW = button(chatRow.chatBtn, 150), profW = button(chatRow.profBtn, 120);
  int chatInfoW = std::max({scaled(190), m.width(ui.font, "Новый ответ в чате") + scaled(4),
                            m.width(ui.font, windowText(chatRow.info)) + scaled(4)});
  int chatEnd = margin + chatW + scaled(10) + profW + scaled(12) + chatInfoW - scaled(22);
  int footerW = caption(ui.footer, 330), exitW = button(ui.exitBtn, 100);
  int footerRow = margin + footerW + scaled(30) + exitW;
  int radioW = scaled(400);
  for (HWND r : ui.radios) radioW = std::max(radioW, check + m.width(ui.font, windowText(r)));
  int right = std::max({margin + scaled(460), row1, row2, pairEnd, margin + pairShowW, chatEnd,
                        footerRow, scaled(30) + radioW});
  int width = right - margin;  // of the text lines
  // The combo takes what its row has to spare.
  dropW = right - helpW - scaled(10) - comboX;

  std::string printers = printersText(m, width);
  std::string link = windowText(ui.link);
  std::string status = windowText(dropPanel.status);
  bool chatShown = chatRow.shown, pairShown = pairRow.shown > 0;
  bool picture =
      dropPanel.pictureBits && dropPanel.pictureSize.cx > 0 && dropPanel.pictureSize.cy > 0;
  RECT f = frame();
  int frameW = f.right - f.left, frameH = f.bottom - f.top;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  RECT work{0, 0, 1 << 15, 1 << 15};
  if (GetMonitorInfoW(MonitorFromWindow(ui.hwnd, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
  std::string key = std::to_string(ui.dpi) + '\x01' + link + '\x01' + printers + '\x01' + status +
                    '\x01' + std::to_string(listW) + '\x01' + (picture ? "1" : "0") +
                    (chatShown ? "1" : "0") + (pairShown ? "1" : "0") +
                    (dropPanel.busy ? "1" : "0") + '\x01' + windowText(chatRow.info) + '\x01' +
                    // The taskbar may come after the window, or move.
                    format("%d,%d,%d,%d", work.left, work.top, work.right, work.bottom);
  if (!force && key == ui.layoutKey) return;
  ui.layoutKey = key;
  movedAny = false;
  if (printers != ui.lastPrn) {
    setText(ui.printers, printers);
    ui.lastPrn = printers;
  }

  const int roomH = static_cast<int>(work.bottom - work.top) - frameH;

  // Top to bottom, each box as high as its text. A row that is hidden takes
  // no room. The gaps between groups shrink first, then the hint, when the
  // work area is short (150 % on a 1366×768 laptop).
  auto high = [&](HFONT f, std::string_view text, int w, int least) {
    return std::max(least, m.height(f, text, w));
  };
  const int rowH = std::max(scaled(28), line + scaled(10));
  const int radioH = std::max(scaled(22), line + scaled(4));
  const int panelW = width + scaled(10);
  RECT comboRect{};
  GetWindowRect(dropPanel.sizeCombo, &comboRect);
  const int comboH = comboRect.bottom - comboRect.top;  // a combo sets its own height from its font
  const int settingsH = std::max(comboH, rowH);
  int picW = 0, picH = 0;
  if (picture) {
    picH = scaled(64);
    picW = std::clamp(static_cast<int>(static_cast<long long>(picH) * dropPanel.pictureSize.cx /
                                       dropPanel.pictureSize.cy),
                      scaled(24), scaled(110));
    picW += 2;
    picH += 2;
  }
  // The status line keeps room for three lines and the picture, so that the
  // window does not change while a batch goes from file to file.
  int statusW = picW ? panelW - picW - scaled(10) : panelW;
  int statusRoom = std::max(3 * line, scaled(64) + 2);
  int statusH = std::max(statusRoom, m.height(ui.font, status, statusW));
  int titleH = high(ui.bold, windowText(ui.title), width, line);
  // Two lines: most of its texts take two, and the first print adds its time.
  int linkH = high(ui.font, link, width, 2 * line);
  int prnH = high(ui.font, printers, width, line);
  int capH = line + scaled(2);
  std::string hint = windowText(dropPanel.hint);
  int hintH = m.height(ui.font, hint, panelW);
  bool rowShown = chatShown || pairShown;

  struct Gaps {
    int top, afterTitle, line, group, row, bottom;
  };
  auto total = [&](const Gaps& g, bool withHint) {
    int y = g.top + titleH + g.afterTitle + linkH + g.line + prnH + g.group + capH + g.line +
            3 * radioH + 2 * g.line + g.group;
    if (rowShown) y += rowH + g.row;
    if (withHint) y += hintH + g.line + scaled(2);
    y += 2 * (settingsH + g.row) + statusH + g.row + rowH + g.bottom;
    return y;
  };
  Gaps roomy{scaled(12), scaled(6), scaled(2), scaled(12), scaled(8), scaled(12)};
  Gaps tight{scaled(6), scaled(2), 0, scaled(6), scaled(4), scaled(6)};
  Gaps g = roomy;
  bool withHint = true;
  if (total(g, withHint) > roomH) g = tight;
  if (total(g, withHint) > roomH) withHint = false;
  // Last, the status line gives up the room it keeps for longer texts (much
  // told above it, and the pairing row): it is as high as its text then.
  if (total(g, withHint) > roomH)
    statusH = std::max({line, picH, m.height(ui.font, status, statusW)});
  ShowWindow(dropPanel.hint, withHint ? SW_SHOWNA : SW_HIDE);

  int y = g.top;
  place(ui.title, margin, y, width, titleH);
  y += titleH + g.afterTitle;
  place(ui.link, margin, y, width, linkH);
  y += linkH + g.line;
  place(ui.printers, margin, y, width, prnH);
  y += prnH + g.group;
  place(ui.modeCaption, margin, y, width, capH);
  y += capH + g.line;
  for (HWND r : ui.radios) {
    place(r, scaled(30), y, radioW, radioH);
    y += radioH + g.line;
  }
  y += g.group - g.line;

  // The chat row and the pairing row share one row.
  if (rowShown) {
    int chatX = margin;
    place(chatRow.chatBtn, chatX, y, chatW, rowH);
    chatX += chatW + scaled(10);
    place(chatRow.profBtn, chatX, y, profW, rowH);
    chatX += profW + scaled(12);
    place(chatRow.info, chatX, y + (rowH - line) / 2, chatInfoW, line + scaled(2));
    place(pairRow.showBtn, margin, y, pairShowW, rowH);
    int editH = std::max(scaled(24), line + scaled(6));
    place(pairRow.label, margin, y + (rowH - line) / 2, pairLabelW, line + scaled(2));
    int editX = margin + pairLabelW + scaled(4);
    place(pairRow.edit, editX, y + (rowH - editH) / 2, scaled(120), editH);
    place(pairRow.goBtn, editX + scaled(120) + scaled(10), y, button(pairRow.goBtn, 100), rowH);
    y += rowH + g.row;
  }

  // The drop panel.
  if (withHint) {
    place(dropPanel.hint, margin, y, panelW, hintH);
    y += hintH + g.line + scaled(2);
  }
  int rowMid = y + comboH / 2;
  place(dropPanel.printerCaption, margin, rowMid - line / 2, capW, line + scaled(2));
  place(dropPanel.combo, comboX, y, dropW, scaled(240));
  place(dropPanel.helpBtn, right - helpW, rowMid - rowH / 2, helpW, rowH);
  SendMessageW(dropPanel.combo, CB_SETDROPPEDWIDTH, std::max(listW, dropW), 0);
  y += settingsH + g.row;
  rowMid = y + comboH / 2;
  int x = margin;
  place(dropPanel.labelCaption, x, rowMid - line / 2, capW, line + scaled(2));
  x = comboX;
  place(dropPanel.sizeCombo, x, y, sizeW, scaled(200));
  x += sizeW + scaled(4);
  place(dropPanel.mmLabel, x, rowMid - line / 2, mmW, line + scaled(2));
  x += mmW + scaled(4);
  place(dropPanel.flipBox, x, rowMid - radioH / 2, flipW, radioH);
  x = right - langW - scaled(2) - langCapW;
  place(dropPanel.langCaption, x, rowMid - line / 2, langCapW, line + scaled(2));
  place(dropPanel.protoCombo, right - langW, y, langW, scaled(120));
  y += settingsH + g.row;
  // The last label's picture, when there is one, stands at the line's right.
  place(dropPanel.status, margin, y, statusW, statusH);
  if (picW) place(dropPanel.picture, margin + panelW - picW, y, picW, picH);
  y += statusH + g.row;

  place(ui.footer, margin, y + (rowH - line) / 2 + scaled(1), footerW, line + scaled(2));
  place(ui.exitBtn, right - exitW, y, exitW, rowH);
  y += rowH + g.bottom;
  // A control that moved away leaves its old picture behind otherwise.
  if (movedAny)
    RedrawWindow(ui.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);

  // The window: as wide as the base width at this DPI or the content, as high
  // as the content; never larger than the work area, and inside it.
  UINT dpi = ui.dpi;
  ui.dpi = 96;
  RECT f96 = frame();
  ui.dpi = dpi;
  int baseW = scaled(520 - (f96.right - f96.left));
  int clientW = std::max(baseW, right + margin + scaled(12));
  int clientH = y;
  // While a batch prints the window only grows: it does not jump from file to file.
  if (dropPanel.busy) clientH = std::max(clientH, ui.busyHeight);
  ui.busyHeight = clientH;
  int outerW = clientW + frameW, outerH = clientH + frameH;

  RECT now{};
  GetWindowRect(ui.hwnd, &now);
  outerW = std::min<int>(outerW, work.right - work.left);
  outerH = std::min<int>(outerH, work.bottom - work.top);
  if (IsIconic(ui.hwnd)) {
    // A minimised window keeps its place; its restored size and place are what change.
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(ui.hwnd, &wp);
    RECT& n = wp.rcNormalPosition;
    // The restored place is in workspace coordinates: the work area's corner is 0, 0.
    LONG workW = work.right - work.left, workH = work.bottom - work.top;
    n.left = std::clamp<LONG>(n.left, 0, std::max<LONG>(0, workW - outerW));
    n.top = std::clamp<LONG>(n.top, 0, std::max<LONG>(0, workH - outerH));
    n.right = n.left + outerW;
    n.bottom = n.top + outerH;
    SetWindowPlacement(ui.hwnd, &wp);
    return;
  }
  int left = std::clamp<int>(now.left, work.left, std::max<int>(work.left, work.right - outerW));
  int top = std::clamp<int>(now.top, work.top, std::max<int>(work.top, work.bottom - outerH));
  if (now.right - now.left != outerW || now.bottom - now.top != outerH || now.left != left ||
      now.top != top)
    SetWindowPos(ui.hwnd, nullptr, left, top, outerW, outerH, SWP_NOZORDER | SWP_NOACTIVATE);
}

void dpiChanged(UINT dpi, const RECT* suggested) {
  if (dpi < 48 || dpi == ui.dpi) return;
  ui.dpi = dpi;
  makeFonts();
  HICON oldBig = ui.iconBig, oldSmall = ui.iconSmall;
  ui.iconBig = loadIcon(SM_CXICON, SM_CYICON);
  ui.iconSmall = loadIcon(SM_CXSMICON, SM_CYSMICON);
  SendMessageW(ui.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ui.iconSmall));
  SendMessageW(ui.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ui.iconBig));
  if (suggested)
    SetWindowPos(ui.hwnd, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  layoutWindow(true);
  trayIconChanged();
  DestroyIcon(oldBig);
  DestroyIcon(oldSmall);
}

void textSizeChanged() {
  if (!ui.hwnd) return;
  makeFonts();
  layoutWindow(true);
}

}  // namespace dv
