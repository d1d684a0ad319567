// The swap beside the program while a scanner holds the fresh copy open, as
// antivirus does right after a program file is written.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "base/files.h"
#include "base/utf.h"
#include "base/win_handle.h"
#include "held_file_win.h"
#include "self_process.h"
#include "update/update.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

struct Folder {
  explicit Folder(const char* name) {
    fs::path dir = pathFromUtf8(testing::tempDir(name)) / pathFromUtf8("Программа");
    cur = dir / "Dorvanelle.exe";
    next = old = cur;
    next += ".new";
    old += ".old";
    EXPECT_TRUE(writeFileAtomic(cur, "previous"));
    EXPECT_TRUE(writeFileAtomic(next, "fresh"));
    updateWorld().retryPause = 50ms;
  }
  ~Folder() { updateWorld().retryPause = 500ms; }
  fs::path cur, next, old;
};

TEST(SwapWin, AFreshCopyHeldForAMomentIsWaitedFor) {
  Folder f("swap-held");
  UniqueHandle held = holdWithoutDeleteSharing(f.next);
  ASSERT_TRUE(held);
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    held.reset();
  });
  auto r = replaceFile(f.next, f.cur, f.old);
  release.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(readFile(f.cur).value(), "fresh");
  EXPECT_EQ(readFile(f.old).value(), "previous");
}

TEST(SwapWin, AFreshCopyHeldForGoodLeavesThePreviousProgramInPlace) {
  Folder f("swap-held-long");
  UniqueHandle held = holdWithoutDeleteSharing(f.next);
  ASSERT_TRUE(held);
  auto r = replaceFile(f.next, f.cur, f.old);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errFileInUse)) << r.error().message();
  EXPECT_EQ(readFile(f.cur).value_or("(no program file)"), "previous");
}

}  // namespace
}  // namespace dv
