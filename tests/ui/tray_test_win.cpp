// The tray icon against a scripted shell: an add that reports failure after
// the shell's time limit yet adds the icon (a slow sign-in), one that really
// fails, and one that works. What the window then does with the icon (tip,
// balloon, removal) must reach the icon that is there.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>

#include <set>
#include <string>
#include <vector>

#include "ui/window_win.h"

namespace dv {
namespace {

struct Shell {
  enum class Add { FailsButAdds, Fails, Works } add;
  std::set<UINT> icons;
  std::vector<std::string> calls;
  BOOL operator()(DWORD op, NOTIFYICONDATAW* n) {
    bool there = icons.count(n->uID) > 0;
    std::string what = op == NIM_ADD      ? "add"
                       : op == NIM_MODIFY ? (n->uFlags & NIF_INFO ? "balloon" : "modify")
                       : op == NIM_DELETE ? "delete"
                                          : "other";
    BOOL r = FALSE;
    if (op == NIM_ADD) {
      // A duplicate add always fails.
      if (!there && add != Add::Fails) icons.insert(n->uID);
      r = !there && add == Add::Works;
    } else if (op == NIM_MODIFY) {
      r = there;
    } else if (op == NIM_DELETE) {
      r = icons.erase(n->uID) > 0;
    }
    calls.push_back(what + (r ? " ok" : " failed"));
    return r;
  }
};

NOTIFYICONDATAW icon() {
  NOTIFYICONDATAW n{};
  n.cbSize = sizeof n;
  n.uID = 1;
  n.uFlags = NIF_TIP;
  return n;
}

TEST(TrayIcon, AnAddReportedAsFailedButDoneIsUsed) {
  struct Case {
    Shell::Add add;
    bool on;
    std::vector<std::string> calls;
  } cases[] = {
      {Shell::Add::FailsButAdds,
       true,
       {"add failed", "modify ok", "modify ok", "balloon ok", "delete ok"}},
      {Shell::Add::Works, true, {"add ok", "modify ok", "balloon ok", "delete ok"}},
      {Shell::Add::Fails, false, {"add failed", "modify failed", "delete failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.add));
    Shell shell{c.add};
    setShellNotifyForTesting([&shell](DWORD op, NOTIFYICONDATAW* n) { return shell(op, n); });
    NOTIFYICONDATAW n = icon();
    // As the window does: the add's answer is whether the icon is on.
    ui.trayOn = trayCall(NIM_ADD, n);
    EXPECT_EQ(ui.trayOn, c.on);
    if (ui.trayOn) {
      n = icon();
      EXPECT_TRUE(trayCall(NIM_MODIFY, n));  // a new tip
    }
    balloon("Dorvanelle", "Напечатано", "drop", "");
    // At the exit, whatever the flag says.
    n = icon();
    (void)trayCall(NIM_DELETE, n);
    EXPECT_TRUE(shell.icons.empty());  // no ghost icon left
    EXPECT_EQ(shell.calls, c.calls);
    setShellNotifyForTesting(nullptr);
    ui.trayOn = false;
  }
}

}  // namespace
}  // namespace dv
