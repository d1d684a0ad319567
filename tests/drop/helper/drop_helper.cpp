// Windows stand-ins for the drop tests, run under Wine next to Dorvanelle.exe:
//
//   drop_helper box
//       Reads the message box titled "Dorvanelle": prints one JSON line with
//       its text, its icon ("warning", "information" or "other") and the screen
//       position of its OK button, for the test to click like a person would.
//   drop_helper window ANSWER SECONDS OUTFILE
//       Plays the running agent's window (class "DorvanelleWindow"): answers
//       every WM_COPYDATA with ANSWER ("1", "0", or "hang" to stop responding
//       for 10 s) and appends what arrived to OUTFILE as JSON lines. Prints
//       "ready" once the window exists; ends after SECONDS or on WM_CLOSE.
//   drop_helper probe
//       Creates a window and ends: status 0 when the session can show windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper_text_win.h"

namespace {

using helper::jsonText;
using helper::utf8;

std::wstring windowText(HWND h) {
  wchar_t buf[8192];
  LRESULT n =
      SendMessageW(h, WM_GETTEXT, sizeof buf / sizeof buf[0], reinterpret_cast<LPARAM>(buf));
  return std::wstring(buf, static_cast<size_t>(n));
}

std::wstring className(HWND h) {
  wchar_t buf[256];
  int n = GetClassNameW(h, buf, 256);
  return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// 32 × 32 pixels (BGRA) of the screen at a rectangle's top left, or of an
// icon drawn on the given background: a box's icon handle belongs to another
// process, so the icon is told by what the screen shows.
std::vector<unsigned char> grab(HDC from, int x, int y) {
  HDC mem = CreateCompatibleDC(from);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, 32, 32, from, x, y, SRCCOPY);
  GdiFlush();
  std::vector<unsigned char> out(static_cast<unsigned char*>(bits),
                                 static_cast<unsigned char*>(bits) + 32 * 32 * 4);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  return out;
}

std::vector<unsigned char> drawn(HICON icon, COLORREF background) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 32, 32);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT all{0, 0, 32, 32};
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(mem, &all, brush);
  DeleteObject(brush);
  DrawIconEx(mem, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
  std::vector<unsigned char> out = grab(mem, 0, 0);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return out;
}

long distance(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  long d = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (i % 4 != 3) d += std::abs(int(a[i]) - int(b[i]));
  return d;
}

const char* iconOf(HWND iconControl) {
  if (!iconControl) return "other";
  RECT r;
  GetWindowRect(iconControl, &r);
  HDC screen = GetDC(nullptr);
  std::vector<unsigned char> shown = grab(screen, r.left, r.top);
  COLORREF background = GetPixel(screen, r.left - 1, r.top - 1);
  ReleaseDC(nullptr, screen);
  long warning = distance(shown, drawn(LoadIconW(nullptr, IDI_WARNING), background));
  long information = distance(shown, drawn(LoadIconW(nullptr, IDI_INFORMATION), background));
  // Each must be clearly nearer than the other, else the box shows something else.
  if (warning * 4 < information) return "warning";
  if (information * 4 < warning) return "information";
  return "other";
}

struct BoxParts {
  std::wstring text;
  HWND icon = nullptr;
  HWND ok = nullptr;
};

BOOL CALLBACK collect(HWND child, LPARAM lp) {
  auto* parts = reinterpret_cast<BoxParts*>(lp);
  std::wstring cls = className(child);
  if (cls == L"Button" || cls == L"BUTTON") {
    if (!parts->ok) parts->ok = child;
  } else if (cls == L"Static" || cls == L"STATIC") {
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      parts->icon = child;
    } else {
      std::wstring t = windowText(child);
      if (!t.empty()) parts->text = t;
    }
  }
  return TRUE;
}

int box() {
  // The box is looked for afresh each time: one being closed may still be found.
  BoxParts parts;
  for (int i = 0; i < 600; ++i) {
    parts = {};
    if (HWND found = FindWindowW(L"#32770", L"Dorvanelle"))
      EnumChildWindows(found, collect, reinterpret_cast<LPARAM>(&parts));
    if (parts.ok && !parts.text.empty() && parts.icon) break;
    Sleep(50);
  }
  if (!parts.ok) {
    printf("{\"error\": \"no box\"}\n");
    return 1;
  }
  // Let the box finish painting before its pixels are read.
  Sleep(300);
  const char* icon = iconOf(parts.icon);
  RECT r{};
  if (parts.ok) GetWindowRect(parts.ok, &r);
  printf("{\"text\": %s, \"icon\": \"%s\", \"button\": %s, \"x\": %ld, \"y\": %ld}\n",
         jsonText(utf8(parts.text)).c_str(), icon,
         jsonText(utf8(parts.ok ? windowText(parts.ok) : L"")).c_str(), (r.left + r.right) / 2,
         (r.top + r.bottom) / 2);
  fflush(stdout);
  return 0;
}

std::string answerMode;
FILE* out = nullptr;

LRESULT CALLBACK agentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    std::string payload;
    if (cds->lpData && cds->cbData)
      payload.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    std::string hex;
    for (unsigned char c : payload) {
      char b[3];
      snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    fprintf(out, "{\"wparam\": %llu, \"tag\": %llu, \"size\": %lu, \"payload\": \"%s\"}\n",
            static_cast<unsigned long long>(wp), static_cast<unsigned long long>(cds->dwData),
            static_cast<unsigned long>(cds->cbData), hex.c_str());
    fflush(out);
    if (answerMode == "hang") {
      Sleep(10000);
      return 1;
    }
    return answerMode == "1" ? 1 : 0;
  }
  if (msg == WM_CLOSE || (msg == WM_TIMER && wp == 1)) {
    DestroyWindow(h);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

int window(const std::string& answer, int seconds, const wchar_t* file) {
  answerMode = answer;
  out = _wfopen(file, L"ab");
  if (!out) return 2;
  WNDCLASSW wc{};
  wc.lpfnWndProc = agentProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DorvanelleWindow";
  if (!RegisterClassW(&wc)) return 3;
  HWND h = CreateWindowExW(0, L"DorvanelleWindow", L"agent stand-in", WS_OVERLAPPEDWINDOW, 0, 0,
                           200, 100, nullptr, nullptr, wc.hInstance, nullptr);
  if (!h) return 4;
  SetTimer(h, 1, static_cast<UINT>(seconds) * 1000, nullptr);
  printf("ready\n");
  fflush(stdout);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  fclose(out);
  return 0;
}

}  // namespace

int probe() {
  HWND h = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!h) return 4;
  DestroyWindow(h);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"box") return box();
  if (mode == L"probe") return probe();
  if (mode == L"window" && argc == 5) return window(utf8(argv[2]), _wtoi(argv[3]), argv[4]);
  fprintf(stderr, "usage: drop_helper box | probe | window ANSWER SECONDS OUTFILE\n");
  return 2;
}
