#include <windows.h>

#include <string>

#include "base/utf.h"
#include "drop/handover.h"

namespace dv {

bool notifyRunning(std::string_view text) {
  if (text.empty()) return false;
  HWND agent = FindWindowW(L"DorvanelleWindow", nullptr);
  if (!agent) return false;
  std::string payload(text);
  COPYDATASTRUCT record{};
  record.dwData = static_cast<ULONG_PTR>(kDropTextTag);
  record.cbData = static_cast<DWORD>(payload.size());
  record.lpData = payload.data();
  DWORD_PTR answer = 0;
  // SMTO_ABORTIFHUNG: an agent whose window thread hangs must not hold this
  // process; the summary is then shown here instead.
  LRESULT sent = SendMessageTimeoutW(agent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record),
                                     SMTO_ABORTIFHUNG, 3000, &answer);
  return sent != 0 && answer == 1;
}

void dropBox(std::string_view text, bool isError) {
  UINT style =
      MB_OK | MB_TOPMOST | MB_SETFOREGROUND | (isError ? MB_ICONWARNING : MB_ICONINFORMATION);
  MessageBoxW(nullptr, widen(text).c_str(), L"Dorvanelle", style);
}

}  // namespace dv
