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

// Handed from the printing threads to the window thread: the newest picture,
// or none to take the shown one away. One slot: the window shows the newest,
// however many prints posted before it got round to it.
std::mutex labelMu;
std::optional<std::optional<labelPicture>> pendingLabel;  // guarded by labelMu

void handOver(std::optional<labelPicture> pic) {
  HWND w = ui.hwnd;
  if (!w) return;  // no window: nobody to show it to
  {
    std::lock_guard lock(labelMu);
    pendingLabel = std::move(pic);
  }
  PostMessageW(w, kMsgLabel, 0, 0);
}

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
  if (!dropPanel.pictureBits || dropPanel.pictureSize.cx <= 0 || dropPanel.pictureSize.cy <= 0)
    return;
  // One pixel inside for the frame.
  int bw = box.right - box.left - 2, bh = box.bottom - box.top - 2;
  if (bw <= 0 || bh <= 0) return;
  double k = std::min(static_cast<double>(bw) / dropPanel.pictureSize.cx,
                      static_cast<double>(bh) / dropPanel.pictureSize.cy);
  int w = std::max(1, static_cast<int>(dropPanel.pictureSize.cx * k));
  int h = std::max(1, static_cast<int>(dropPanel.pictureSize.cy * k));
  int x = box.left + 1 + (bw - w) / 2, y = box.top + 1 + (bh - h) / 2;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, dropPanel.pictureBits);
  SetStretchBltMode(dc, k < 1 ? HALFTONE : COLORONCOLOR);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchBlt(dc, x, y, w, h, mem, 0, 0, dropPanel.pictureSize.cx, dropPanel.pictureSize.cy,
             SRCCOPY);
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
      dropPanel.pictureFull = nullptr;
      return 0;
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

}  // namespace

void labelSent(std::string_view data, std::string_view format) {
  if (!ui.hwnd || data.empty()) return;
  // Data of text and barcode commands only has no picture: the last one stays.
  if (std::optional<labelPicture> pic = firstLabelPicture(data, format)) handOver(std::move(pic));
}

void forgetLabel() { handOver(std::nullopt); }

void buildLabelPicture() {
  dropPanel.picture =
      control(L"STATIC", "", SS_OWNERDRAW | SS_NOTIFY, kIdLabelPicture, 0, 0, 0, 0, ui.font);
  ShowWindow(dropPanel.picture, SW_HIDE);
}

void labelArrived() {
  std::optional<labelPicture> pic;
  {
    std::lock_guard lock(labelMu);
    // An earlier message took it already.
    if (!pendingLabel) return;
    pic = std::move(*pendingLabel);
    pendingLabel.reset();
  }
  if (dropPanel.pictureBits) DeleteObject(dropPanel.pictureBits);
  dropPanel.pictureBits = pic ? bitmapOf(*pic) : nullptr;
  dropPanel.pictureSize = pic ? SIZE{pic->W, pic->H} : SIZE{};
  ShowWindow(dropPanel.picture, dropPanel.pictureBits ? SW_SHOWNA : SW_HIDE);
  InvalidateRect(dropPanel.picture, nullptr, TRUE);
  if (dropPanel.pictureFull) {
    if (dropPanel.pictureBits)
      InvalidateRect(dropPanel.pictureFull, nullptr, TRUE);
    else
      DestroyWindow(dropPanel.pictureFull);
  }
  layoutWindow(true);
}

void drawLabel(const DRAWITEMSTRUCT* item) { paintLabel(item->hDC, item->rcItem); }

void labelClicked() {
  if (!dropPanel.pictureBits) return;
  static bool registered = false;
  if (!registered) registered = registerWindowClass(L"DorvanelleLabel", fullProc);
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
  double k = std::min({1.0, static_cast<double>(maxW) / dropPanel.pictureSize.cx,
                       static_cast<double>(maxH) / dropPanel.pictureSize.cy});
  int w = static_cast<int>(dropPanel.pictureSize.cx * k) + (frame.right - frame.left);
  int h = static_cast<int>(dropPanel.pictureSize.cy * k) + (frame.bottom - frame.top);
  int x = work.left + (work.right - work.left - w) / 2;
  int y = work.top + (work.bottom - work.top - h) / 2;
  if (dropPanel.pictureFull) {
    SetWindowPos(dropPanel.pictureFull, nullptr, x, y, w, h, SWP_NOZORDER);
    InvalidateRect(dropPanel.pictureFull, nullptr, TRUE);
  } else {
    dropPanel.pictureFull = CreateWindowExW(0, L"DorvanelleLabel", L"Последняя этикетка", style, x,
                                            y, w, h, ui.hwnd, nullptr, ui.inst, nullptr);
  }
  if (!dropPanel.pictureFull) return;
  ShowWindow(dropPanel.pictureFull, SW_SHOWNORMAL);
  SetForegroundWindow(dropPanel.pictureFull);
}

}  // namespace dv
