// Drives the agent's window from another process, as a person would, for the
// window tests under Wine. Each call prints one JSON line and ends.
//
//   ui_helper wait SECONDS            waits for the window of class "DorvanelleWindow"
//   ui_helper state                   texts, checks, lists, visibility of every control
//   ui_helper select ID INDEX         picks a list entry (CB_SETCURSEL + CBN_SELCHANGE)
//   ui_helper type ID TEXT [leave]    clicks into an editable field, types TEXT
//                                     character by character, optionally leaves it
//   ui_helper click ID                presses a button or the check box (BM_CLICK)
//   ui_helper command ID              a menu command (WM_COMMAND with the id)
//   ui_helper tray EVENT              a tray icon event (WM_APP+1, lParam EVENT)
//   ui_helper drop FILE...            drops files on the window (WM_DROPFILES);
//                                     @LIST stands for the lines of the file LIST
//   ui_helper copydata KIND           hands text over: good, tag, big, utf8, empty
//   ui_helper answer yes|no|ok        answers the agent's question or message box
//   ui_helper balloon SECONDS         waits for a balloon over the tray icon (the
//                                     shell's tooltip window), prints its text
//   ui_helper close                   the close box (WM_CLOSE)
//   ui_helper show                    what a second start does (WM_APP+2)
//   ui_helper key ID VK               the key VK pressed in control ID (it gets the focus)
//   ui_helper minimize                the minimise box (WM_SYSCOMMAND SC_MINIMIZE)
//   ui_helper cut                     the visible texts that do not fit their control
//                                     (measured with the window's fonts at its DPI) or the window
//
// UI_DESKTOP names the Wine desktop that the agent runs in.
#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper_text_win.h"

namespace {

using helper::utf8;

std::string json(const std::wstring& w) { return helper::jsonText(utf8(w)); }

std::wstring text(HWND h) {
  wchar_t buf[8192];
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                           3000, &n))
    return L"";
  return std::wstring(buf, n);
}

std::wstring className(HWND h) {
  wchar_t buf[256];
  int n = GetClassNameW(h, buf, 256);
  return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// The agent runs in a virtual desktop of its own: its window is found only
// from there. The desktop may not exist yet while the agent starts.
bool enterDesktop() {
  static bool entered = false;
  wchar_t desktop[256];
  if (entered || GetEnvironmentVariableW(L"UI_DESKTOP", desktop, 256) == 0) return true;
  HDESK d = OpenDesktopW(desktop, 0, FALSE, GENERIC_ALL);
  entered = d && SetThreadDesktop(d);
  return entered;
}

HWND agent() { return enterDesktop() ? FindWindowW(L"DorvanelleWindow", nullptr) : nullptr; }

HWND need() {
  HWND w = agent();
  if (!w) {
    printf("{\"error\": \"no window\"}\n");
    exit(1);
  }
  return w;
}

HWND item(int id) { return GetDlgItem(need(), id); }

LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR r = 0;
  SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &r);
  return static_cast<LRESULT>(r);
}

BOOL CALLBACK describe(HWND c, LPARAM lp) {
  auto* out = reinterpret_cast<std::string*>(lp);
  if (GetParent(c) != agent()) return TRUE;  // a combo's own edit field
  int id = GetDlgCtrlID(c);
  std::wstring cls = className(c);
  RECT r{};
  GetWindowRect(c, &r);
  POINT p{r.left, r.top};
  ScreenToClient(agent(), &p);
  char head[256];
  snprintf(head, sizeof head,
           "%s{\"id\": %d, \"x\": %ld, \"y\": %ld, \"w\": %ld, \"h\": %ld, \"visible\": %s, "
           "\"enabled\": %s, \"style\": %lu, \"class\": ",
           out->size() > 1 ? ", " : "", id, p.x, p.y, r.right - r.left, r.bottom - r.top,
           IsWindowVisible(c) ? "true" : "false", IsWindowEnabled(c) ? "true" : "false",
           static_cast<unsigned long>(GetWindowLongW(c, GWL_STYLE)));
  *out += head;
  *out += json(cls) + ", \"text\": " + json(text(c));
  if (cls == L"Button" || cls == L"BUTTON") {
    *out += ", \"checked\": " + std::to_string(send(c, BM_GETCHECK, 0, 0));
  } else if (cls == L"ComboBox" || cls == L"COMBOBOX") {
    LRESULT n = send(c, CB_GETCOUNT, 0, 0);
    *out += ", \"selected\": " + std::to_string(send(c, CB_GETCURSEL, 0, 0)) + ", \"items\": [";
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t buf[1024] = {};
      send(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      *out += (i ? ", " : "") + json(buf);
    }
    *out += "]";
  }
  *out += "}";
  return TRUE;
}

int state() {
  HWND w = need();
  std::string controls = "[";
  EnumChildWindows(w, describe, reinterpret_cast<LPARAM>(&controls));
  controls += "]";
  RECT r{};
  GetWindowRect(w, &r);
  LONG style = GetWindowLongW(w, GWL_STYLE);
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  int focused =
      GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gui) && gui.hwndFocus
          ? GetDlgCtrlID(GetParent(gui.hwndFocus) == w ? gui.hwndFocus : GetParent(gui.hwndFocus))
          : 0;
  // Where the window stands and the work area of its monitor (the screen
  // without the taskbar), in screen pixels.
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT& wa = mi.rcWork;
  // The label at full size, a window of its own.
  HWND full = FindWindowW(L"DorvanelleLabel", nullptr);
  RECT fr{};
  if (full) GetClientRect(full, &fr);
  printf(
      "{\"title\": %s, \"visible\": %s, \"iconic\": %s, \"foreground\": %s, \"w\": %ld, "
      "\"h\": %ld, \"style\": %ld, \"focus\": %d, \"label_full\": [%d, %ld, %ld], "
      "\"rect\": [%ld, %ld, %ld, %ld], \"work\": [%ld, %ld, %ld, %ld], \"controls\": %s}\n",
      json(text(w)).c_str(), IsWindowVisible(w) ? "true" : "false", IsIconic(w) ? "true" : "false",
      GetForegroundWindow() == w ? "true" : "false", r.right - r.left, r.bottom - r.top, style,
      focused, full && IsWindowVisible(full) ? 1 : 0, fr.right, fr.bottom, r.left, r.top, r.right,
      r.bottom, wa.left, wa.top, wa.right, wa.bottom, controls.c_str());

  return 0;
}

// Focus lives per thread: sharing the agent window thread's input state lets
// this process put the keyboard focus into one of its controls.
void focus(HWND c) {
  DWORD theirs = GetWindowThreadProcessId(c, nullptr);
  AttachThreadInput(GetCurrentThreadId(), theirs, TRUE);
  SetFocus(c);
  AttachThreadInput(GetCurrentThreadId(), theirs, FALSE);
}

int type(int id, const std::wstring& s, bool leave) {
  HWND combo = item(id);
  HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr);
  if (!edit) edit = combo;
  focus(edit);
  Sleep(100);
  send(edit, EM_SETSEL, 0, -1);
  send(edit, WM_CLEAR, 0, 0);
  for (wchar_t ch : s) {
    send(edit, WM_CHAR, ch, 1);
    Sleep(20);
  }
  if (leave) focus(item(104));
  Sleep(200);
  printf("{\"typed\": %s}\n", json(text(combo)).c_str());
  return 0;
}

// The names, or with "@LIST" the lines of the file LIST (a long drop does not
// fit on a command line).
std::vector<std::wstring> dropNames(int argc, wchar_t** argv) {
  std::vector<std::wstring> names;
  for (int i = 0; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a.empty() || a[0] != L'@') {
      names.push_back(a);
      continue;
    }
    FILE* f = _wfopen(a.c_str() + 1, L"rb");
    if (!f) continue;
    std::string line;
    for (int c; (c = fgetc(f)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      int n =
          MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
      std::wstring w(static_cast<size_t>(n), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), w.data(), n);
      names.push_back(w);
      line.clear();
    }
    fclose(f);
  }
  return names;
}

int drop(int argc, wchar_t** argv) {
  HWND w = need();
  std::wstring names;
  std::vector<std::wstring> list = dropNames(argc, argv);
  for (const std::wstring& n : list) names += n + L'\0';
  names += L'\0';
  std::vector<char> block(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* df = reinterpret_cast<DROPFILES*>(block.data());
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  memcpy(block.data() + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  // The drop handle is read in the agent's process: the block must live there.
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  HANDLE proc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  void* there =
      proc ? VirtualAllocEx(proc, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
           : nullptr;
  if (!there || !WriteProcessMemory(proc, there, block.data(), block.size(), nullptr)) {
    printf("{\"error\": \"cannot write the drop block\"}\n");
    return 1;
  }
  CloseHandle(proc);
  PostMessageW(w, WM_DROPFILES, reinterpret_cast<WPARAM>(there), 0);
  printf("{\"dropped\": %d}\n", static_cast<int>(list.size()));
  return 0;
}

int copydata(const std::wstring& kind) {
  HWND w = need();
  std::string payload = "Напечатано из второго окна: 2 этикетки.";
  ULONG_PTR tag = 'P' | ('D' << 8) | ('K' << 16) | (static_cast<ULONG_PTR>('V') << 24);
  if (kind == L"tag") tag = 'P' | ('D' << 8) | ('K' << 16) | (static_cast<ULONG_PTR>('X') << 24);
  if (kind == L"big") payload.assign(4097, 'a');
  if (kind == L"utf8") payload = "Битый \xff\xfe текст";
  if (kind == L"empty") payload.clear();
  COPYDATASTRUCT cds{tag, static_cast<DWORD>(payload.size()), payload.data()};
  DWORD_PTR answer = 99;
  LRESULT ok = SendMessageTimeoutW(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                   SMTO_ABORTIFHUNG, 3000, &answer);
  printf("{\"sent\": %s, \"answer\": %lu}\n", ok ? "true" : "false",
         static_cast<unsigned long>(answer));
  return 0;
}

int answer(const std::wstring& what) {
  for (int i = 0; i < 200; ++i) {
    HWND box = FindWindowW(L"#32770", L"Dorvanelle");
    HWND button = box ? GetDlgItem(box, what == L"yes"  ? IDYES
                                        : what == L"ok" ? IDOK
                                                        : IDNO)
                      : nullptr;
    if (button) {
      std::wstring said;
      EnumChildWindows(
          box,
          [](HWND c, LPARAM lp) -> BOOL {
            std::wstring cls = className(c);
            if ((cls == L"Static" || cls == L"STATIC") && !text(c).empty())
              *reinterpret_cast<std::wstring*>(lp) = text(c);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&said));
      Sleep(300);  // let the box paint before a screenshot of it
      PostMessageW(button, BM_CLICK, 0, 0);
      printf("{\"question\": %s}\n", json(said).c_str());
      return 0;
    }
    Sleep(50);
  }
  printf("{\"error\": \"no question\"}\n");
  return 1;
}

// Wine's shell shows a balloon as a visible tooltip window of its own.
HWND shownBalloon() {
  HWND t = nullptr;
  while ((t = FindWindowExW(nullptr, t, L"tooltips_class32", nullptr)) != nullptr)
    if (IsWindowVisible(t) && !text(t).empty()) return t;
  return nullptr;
}

int balloon(int seconds) {
  if (!enterDesktop()) {
    printf("{\"error\": \"no desktop\"}\n");
    return 1;
  }
  for (int i = 0; i < seconds * 20; ++i) {
    if (HWND t = shownBalloon()) {
      Sleep(300);  // let it paint before a screenshot
      printf("{\"balloon\": %s}\n", json(text(t)).c_str());
      return 0;
    }
    Sleep(50);
  }
  printf("{\"balloon\": null}\n");
  return 0;
}

UINT dpiOf(HWND w) {
  using Fn = UINT(WINAPI*)(HWND);
  auto f = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT d = f ? f(w) : 0;
  return d >= 48 ? d : 96;
}

struct CutCheck {
  HWND window;
  HDC dc;
  HFONT font, bold;
  std::string out;
};

// A static wraps its text at its width: cut when the lines need more height.
// A button's text is one line beside its box (radio, check) or padding.
BOOL CALLBACK checkCut(HWND c, LPARAM lp) {
  auto* k = reinterpret_cast<CutCheck*>(lp);
  if (GetParent(c) != k->window || !IsWindowVisible(c)) return TRUE;
  std::wstring t = text(c), cls = className(c);
  if (t.empty()) return TRUE;
  RECT box{};
  GetClientRect(c, &box);
  bool title = GetDlgCtrlID(c) == 0 && t.rfind(L"Dorvanelle ", 0) == 0;
  SelectObject(k->dc, title ? k->bold : k->font);
  RECT need{0, 0, box.right, 0};
  bool cut = false;
  if (cls == L"Static" || cls == L"STATIC") {
    DrawTextW(k->dc, t.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    cut = need.bottom > box.bottom || need.right > box.right;
  } else if (cls == L"Button" || cls == L"BUTTON") {
    DrawTextW(k->dc, t.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    LONG type = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
    int extra = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON
                    ? 8
                    : MulDiv(16, static_cast<int>(dpiOf(k->window)), 96);
    cut = need.right + extra > box.right || need.bottom > box.bottom;
  }
  // A box that reaches past the window's client area is cut by the window.
  RECT inWindow{}, client{};
  GetWindowRect(c, &inWindow);
  MapWindowPoints(nullptr, k->window, reinterpret_cast<POINT*>(&inWindow), 2);
  GetClientRect(k->window, &client);
  if ((cls == L"Static" || cls == L"STATIC" || cls == L"Button" || cls == L"BUTTON") &&
      (inWindow.left < 0 || inWindow.top < 0 || inWindow.right > client.right ||
       inWindow.bottom > client.bottom))
    cut = true;
  if (cut) {
    char head[128];
    snprintf(head, sizeof head, "%s{\"id\": %d, \"w\": %ld, \"h\": %ld, \"needs\": [%ld, %ld], ",
             k->out.size() > 1 ? ", " : "", GetDlgCtrlID(c), box.right, box.bottom, need.right,
             need.bottom);
    k->out += head;
    k->out += "\"text\": " + json(t) + "}";
  }
  return TRUE;
}

int cutTexts() {
  HWND w = need();
  int dpi = static_cast<int>(dpiOf(w));
  auto font = [&](int px, int weight) {
    return CreateFontW(-MulDiv(px, dpi, 96), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  };
  CutCheck k{w, GetDC(w), font(15, 400), font(20, 600), "["};
  EnumChildWindows(w, checkCut, reinterpret_cast<LPARAM>(&k));
  ReleaseDC(w, k.dc);
  printf("{\"dpi\": %d, \"cut\": %s]}\n", dpi, k.out.c_str());
  return 0;
}

int waitFor(int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (HWND w = agent()) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      printf("{\"pid\": %lu}\n", static_cast<unsigned long>(pid));
      return 0;
    }
    Sleep(50);
  }
  printf("{\"error\": \"no window\"}\n");
  return 1;
}

}  // namespace

// Rectangles as the agent (per-monitor aware) has them: an unaware process
// would be handed them scaled back to 96 DPI.
void beDpiAware() {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  using Ctx = BOOL(WINAPI*)(HANDLE);
  auto ctx = reinterpret_cast<Ctx>(
      reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
  if (ctx && ctx(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
  SetProcessDPIAware();
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  beDpiAware();
  enterDesktop();
  std::wstring what = argv[1];
  auto arg = [&](int i) { return i < argc ? std::wstring(argv[i]) : std::wstring(); };
  auto num = [&](int i) { return static_cast<int>(wcstol(arg(i).c_str(), nullptr, 0)); };
  if (what == L"wait") return waitFor(num(2));
  if (what == L"state") return state();
  if (what == L"cut") return cutTexts();
  if (what == L"key") {
    // Through the agent's message loop, as a key press arrives.
    HWND c = item(num(2));
    HWND edit = FindWindowExW(c, nullptr, L"Edit", nullptr);
    if (edit) c = edit;
    focus(c);
    Sleep(100);
    PostMessageW(c, WM_KEYDOWN, num(3), 1);
    PostMessageW(c, WM_KEYUP, num(3), 0xC0000001);
    Sleep(300);
    printf("{\"key\": %d}\n", num(3));
    return 0;
  }
  if (what == L"minimize") {
    PostMessageW(need(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    printf("{\"minimized\": true}\n");
    return 0;
  }
  if (what == L"balloon") return balloon(num(2));
  if (what == L"select") {
    HWND combo = item(num(2));
    send(combo, CB_SETCURSEL, num(3), 0);
    send(need(), WM_COMMAND, MAKEWPARAM(num(2), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    printf("{\"selected\": %d}\n", num(3));
    return 0;
  }
  if (what == L"type") return type(num(2), arg(3), arg(4) == L"leave");
  if (what == L"click") {
    // Posted: a button whose press asks a question must not hold this process.
    PostMessageW(item(num(2)), BM_CLICK, 0, 0);
    printf("{\"clicked\": %d}\n", num(2));
    return 0;
  }
  if (what == L"command") {
    PostMessageW(need(), WM_COMMAND, MAKEWPARAM(num(2), 0), 0);
    printf("{\"command\": %d}\n", num(2));
    return 0;
  }
  if (what == L"tray") {
    PostMessageW(need(), WM_APP + 1, 1, num(2));
    printf("{\"tray\": %d}\n", num(2));
    return 0;
  }
  if (what == L"drop") return drop(argc - 2, argv + 2);
  if (what == L"copydata") return copydata(arg(2));
  if (what == L"answer") return answer(arg(2));
  if (what == L"close") {
    PostMessageW(need(), WM_CLOSE, 0, 0);
    printf("{\"closed\": true}\n");
    return 0;
  }
  if (what == L"show") {
    PostMessageW(need(), WM_APP + 2, 0, 0);
    printf("{\"shown\": true}\n");
    return 0;
  }
  return 2;
}
