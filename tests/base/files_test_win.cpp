// Replacing a file that another program holds open, as antivirus and the
// search indexer do for a moment after each write.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "base/files.h"
#include "base/utf.h"
#include "base/win_handle.h"
#include "held_file_win.h"
#include "self_process.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

TEST(FilesWin, WriteFileAtomicWaitsForAFileHeldForAMoment) {
  fs::path file = pathFromUtf8(testing::tempDir("held")) / pathFromUtf8("настройки.json");
  ASSERT_TRUE(writeFileAtomic(file, "old"));
  UniqueHandle held = holdWithoutDeleteSharing(file);
  ASSERT_TRUE(held);
  // Without the holder the replace would go through and prove nothing.
  fs::path probe = file;
  probe += ".probe";
  ASSERT_TRUE(writeFileAtomic(probe, "x"));
  auto direct = renameReplace(probe, file);
  ASSERT_FALSE(direct) << "this system lets a held file be replaced";
  EXPECT_TRUE(direct.error().is(errFileInUse)) << direct.error().message();

  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    held.reset();
  });
  auto r = writeFileAtomic(file, "new");
  release.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(readFile(file).value(), "new");
}

TEST(FilesWin, WriteFileAtomicGivesUpOnAFileHeldForGood) {
  fs::path file = pathFromUtf8(testing::tempDir("held-long")) / "config.json";
  ASSERT_TRUE(writeFileAtomic(file, "old"));
  UniqueHandle held = holdWithoutDeleteSharing(file);
  ASSERT_TRUE(held);
  auto start = std::chrono::steady_clock::now();
  auto r = writeFileAtomic(file, "new");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errFileInUse));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  held.reset();
  EXPECT_EQ(readFile(file).value(), "old");
}

}  // namespace
}  // namespace dv
