// An agent started elevated (the downloaded file run as administrator) would
// get none of the messages that the user's normal processes send it: the
// system filters them by integrity level (UIPI). Only then, exactly those it
// needs are let through: the shell's TaskbarCreated, and a second process's
// show request and summary hand-over. Drag and drop from Explorer or a mail
// program does not cross that line whatever the filter says, so the window
// says so. A process that is not elevated changes no filter at all: opening
// one would let any lower-integrity sender in.
#include <windows.h>

#include <optional>
#include <vector>

#include "core/log.h"
#include "core/told.h"
#include "ui/window_win.h"

namespace dv {

namespace {

// WM_DROPFILES brings its file list with this one.
constexpr UINT kCopyGlobalData = 0x0049;

}  // namespace

std::optional<DWORD> integrityOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  std::optional<DWORD> out;
  DWORD n = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &n);
  std::vector<BYTE> buf(n ? n : 1);
  if (n && GetTokenInformation(token, TokenIntegrityLevel, buf.data(), n, &n)) {
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf.data())->Label.Sid;
    out = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
  }
  CloseHandle(token);
  return out;
}

// Above the user's normal processes: what matters is the shell's level, not
// the token's elevation (an administrator without UAC runs Explorer elevated
// too, and then nothing is filtered).
bool aboveTheShell() {
  auto own = integrityOf(GetCurrentProcess());
  DWORD shellPid = 0;
  if (HWND shell = GetShellWindow()) GetWindowThreadProcessId(shell, &shellPid);
  if (own && shellPid != 0) {
    if (HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellPid)) {
      auto theirs = integrityOf(p);
      CloseHandle(p);
      if (theirs) return *own > *theirs;
    }
  }
  // No shell to ask (none runs, or Wine, whose every token reads as raised):
  // no Explorer to drag from either.
  return false;
}

void allowMessagesFromBelow(HWND w, UINT taskbarCreated) {
  if (!aboveTheShell()) {
    clearTold(Topic::Elevated);
    return;
  }
  logf("запущен от имени администратора: перетаскивание из Проводника и почты не дойдёт");
  tell(Topic::Elevated,
       "Dorvanelle запущен от имени администратора: файлы из Проводника и почты до этого окна не "
       "дотаскиваются. Выйдите и запустите Dorvanelle ярлыком на рабочем столе.",
       "Запущен от администратора: перетаскивание не работает");
  for (UINT msg : {static_cast<UINT>(WM_DROPFILES), kCopyGlobalData, static_cast<UINT>(WM_COPYDATA),
                   static_cast<UINT>(kMsgShow), taskbarCreated}) {
    if (msg != 0) ChangeWindowMessageFilterEx(w, msg, MSGFLT_ALLOW, nullptr);
  }
}

}  // namespace dv
