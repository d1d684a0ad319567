// The picture of the last label beside the drop status line: drawn from the
// printer data that was sent, so it shows what the printer was told to print.
// It lives in memory only; a click opens it at full size.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "render/label_picture.h"
#include "ui/window.h"
#include "ui/window_win.h"

namespace dv {

namespace {

// Handed from the printing threads to the window thread.
std::mutex labelMu;
std::optional<labelPicture> pendingLabel;  // guarded by labelMu

HBITMAP bitmapOf(const labelPicture& pic) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = pic.W;
  bi.bmiHeader.biHeight = -pic.H;  // rows from the top
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) return bmp;
  auto* px = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < pic.Black.size(); ++i) px[i] = pic.Black[i] ? 0x000000 : 0xFFFFFF;
  return bmp;
}

// The bitmap scaled into `box` keeping its proportions, centred, smoothed.
void paintLabel(HDC dc, const RECT& box) {
  FillRect(dc, &box, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  if (!ui.labelBitmap || ui.labelSize.cx <= 0 || ui.labelSize.cy <= 0) return;
  int bw = box.right - box.left, bh = box.bottom - box.top;
  double k = std::min(static_cast<double>(bw) / ui.labelSize.cx,
                      static_cast<double>(bh) / ui.labelSize.cy);
  int w = std::max(1, static_cast<int>(ui.labelSize.cx * k));
  int h = std::max(1, static_cast<int>(ui.labelSize.cy * k));
  int x = box.left + (bw - w) / 2, y = box.top + (bh - h) / 2;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, ui.labelBitmap);
  SetStretchBltMode(dc, k < 1 ? HALFTONE : COLORONCOLOR);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchBlt(dc, x, y, w, h, mem, 0, 0, ui.labelSize.cx, ui.labelSize.cy, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  // The label's edge, so that a white label stands out from the window.
  HBRUSH edge = CreateSolidBrush(RGB(128, 128, 128));
  RECT r{x - 1, y - 1, x + w + 1, y + h + 1};
  FrameRect(dc, &r, edge);
  DeleteObject(edge);
}

LRESULT CALLBACK fullProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      InflateRect(&r, -4, -4);
      paintLabel(dc, r);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      ui.labelFull = nullptr;
      return 0;
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

}  // namespace

void labelSent(std::string_view data, std::string_view format) {
  HWND w = ui.hwnd;
  if (!w) return;  // no window: nobody to show it to
  std::optional<labelPicture> pic;
  if (!data.empty()) pic = firstLabelPicture(data, format);
  {
    std::lock_guard lock(labelMu);
    pendingLabel = std::move(pic);
  }
  PostMessageW(w, kMsgLabel, 0, 0);
}

void buildLabelPicture() {
  ui.labelPic =
      control(L"STATIC", "", SS_OWNERDRAW | SS_NOTIFY, kIdLabelPicture, 0, 0, 0, 0, ui.font);
  ShowWindow(ui.labelPic, SW_HIDE);
}

void labelArrived() {
  std::optional<labelPicture> pic;
  {
    std::lock_guard lock(labelMu);
    pic = std::move(pendingLabel);
    pendingLabel.reset();
  }
  if (ui.labelBitmap) DeleteObject(ui.labelBitmap);
  ui.labelBitmap = pic ? bitmapOf(*pic) : nullptr;
  ui.labelSize = pic ? SIZE{pic->W, pic->H} : SIZE{};
  ShowWindow(ui.labelPic, ui.labelBitmap ? SW_SHOWNA : SW_HIDE);
  InvalidateRect(ui.labelPic, nullptr, TRUE);
  if (ui.labelFull) {
    if (ui.labelBitmap)
      InvalidateRect(ui.labelFull, nullptr, TRUE);
    else
      DestroyWindow(ui.labelFull);
  }
  layoutWindow(true);
}

void drawLabel(const DRAWITEMSTRUCT* item) { paintLabel(item->hDC, item->rcItem); }

void labelClicked() {
  if (!ui.labelBitmap) return;
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = fullProc;
    wc.hInstance = ui.inst;
    wc.hIcon = ui.iconBig;
    wc.hIconSm = ui.iconSmall;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"DorvanelleLabel";
    registered = RegisterClassExW(&wc) != 0;
  }
  // One dot, one pixel; a label larger than the screen is shown smaller.
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  RECT work{0, 0, 1024, 768};
  if (GetMonitorInfoW(MonitorFromWindow(ui.hwnd, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  int maxW = (work.right - work.left) * 9 / 10 - (frame.right - frame.left);
  int maxH = (work.bottom - work.top) * 9 / 10 - (frame.bottom - frame.top);
  double k = std::min({1.0, static_cast<double>(maxW) / ui.labelSize.cx,
                       static_cast<double>(maxH) / ui.labelSize.cy});
  int w = static_cast<int>(ui.labelSize.cx * k) + (frame.right - frame.left);
  int h = static_cast<int>(ui.labelSize.cy * k) + (frame.bottom - frame.top);
  int x = work.left + (work.right - work.left - w) / 2;
  int y = work.top + (work.bottom - work.top - h) / 2;
  if (ui.labelFull) {
    SetWindowPos(ui.labelFull, nullptr, x, y, w, h, SWP_NOZORDER);
    InvalidateRect(ui.labelFull, nullptr, TRUE);
  } else {
    ui.labelFull = CreateWindowExW(0, L"DorvanelleLabel", L"Последняя этикетка", style, x, y, w, h,
                                   ui.hwnd, nullptr, ui.inst, nullptr);
  }
  if (!ui.labelFull) return;
  ShowWindow(ui.labelFull, SW_SHOWNORMAL);
  SetForegroundWindow(ui.labelFull);
}

}  // namespace dv
