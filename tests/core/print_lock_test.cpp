// The printer lock across processes: one print at a time, a time limit, and a
// holder that dies does not block the next print.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "core/instance.h"
#include "self_process.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

const char kPrinter[] = "spool:Принтер\\склад";

class PrintLock : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::tempDir(std::string("printlock-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setEnv("AppData", dir_);
    mark_ = pathFromUtf8(dir_) / "mark";
  }
  // Starts a child that takes the lock; returns once it holds it.
  testing::Child holder(const std::string& mode, const std::string& printer = kPrinter) {
    auto child = testing::startSelf("PrintLockChild.Hold",
                                    {"AppData=" + dir_, "DV_LOCK_MARK=" + pathToUtf8(mark_),
                                     "DV_LOCK_MODE=" + mode, "DV_LOCK_PRINTER=" + printer});
    for (int i = 0; i < 2000 && !fileExists(mark_); ++i) std::this_thread::sleep_for(5ms);
    return child;
  }
  std::string dir_;
  fs::path mark_;
};

TEST_F(PrintLock, SecondPrintWaitsForTheFirst) {
  auto child = holder("hold");
  ASSERT_TRUE(fileExists(mark_));
  std::string seen;
  auto r = withPrintLock(kPrinter, 60s, [&]() -> Result<> {
    seen = readFile(mark_).value_or("");
    return ok();
  });
  EXPECT_TRUE(r);
  EXPECT_EQ(seen, "in out");  // ran only after the holder had finished its print
  EXPECT_EQ(testing::waitChild(child), 0);
}

TEST_F(PrintLock, GivesUpAfterTheLimitWithoutPrinting) {
  auto child = holder("hold");
  bool ran = false;
  auto r = withPrintLock(kPrinter, 100ms, [&]() -> Result<> {
    ran = true;
    return ok();
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errPrinterBusy));
  EXPECT_EQ(r.error().message(), "принтер занят другой печатью больше 10 минут");
  EXPECT_FALSE(ran);
  EXPECT_EQ(testing::waitChild(child), 0);
}

// Each printer its own lock: a print to another printer (on another user's
// session just as well) does not wait; the same printer in other letter case does.
TEST_F(PrintLock, OnlyTheSamePrinterWaits) {
  auto child = holder("hold", "SPOOL:принтер\\склад");
  std::string seen;
  auto other = withPrintLock("tcp:127.0.0.1:9100", 60s, [&]() -> Result<> {
    seen = readFile(mark_).value_or("");
    return ok();
  });
  EXPECT_TRUE(other);
  EXPECT_EQ(seen, "in");  // while the holder still prints
  auto same = withPrintLock("spool:ПРИНТЕР\\склад", 60s, [&]() -> Result<> {
    seen = readFile(mark_).value_or("");
    return ok();
  });
  EXPECT_TRUE(same);
  EXPECT_EQ(seen, "in out");  // only after the holder
  EXPECT_EQ(testing::waitChild(child), 0);
}

TEST_F(PrintLock, HolderKilledMidPrintDoesNotBlock) {
  auto child = holder("die");
  EXPECT_EQ(testing::waitChild(child), 3);
  bool ran = false;
  auto r = withPrintLock(kPrinter, 5s, [&]() -> Result<> {
    ran = true;
    return ok();
  });
  EXPECT_TRUE(r);
  EXPECT_TRUE(ran);
}

TEST_F(PrintLock, PassesThePrintsErrorOn) {
  Error cause("принтер не принимает данные");
  auto r = withPrintLock(kPrinter, 1s, [&]() -> Result<> { return fail(cause); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(cause));
}

// The child: takes the lock, marks it, and either finishes its print after a
// while or dies in the middle of it without releasing anything.
TEST(PrintLockChild, Hold) {
  std::string mark = getEnv("DV_LOCK_MARK");
  if (mark.empty()) GTEST_SKIP() << "runs only as the child of the PrintLock tests";
  std::string mode = getEnv("DV_LOCK_MODE");
  auto r = withPrintLock(getEnv("DV_LOCK_PRINTER"), 10s, [&]() -> Result<> {
    fs::path tmp = pathFromUtf8(mark + ".tmp");
    (void)writeFileAtomic(tmp, "in");
    (void)renameReplace(tmp, pathFromUtf8(mark));
    if (mode == "die") std::_Exit(3);
    std::this_thread::sleep_for(700ms);
    (void)writeFileAtomic(pathFromUtf8(mark), "in out");
    return ok();
  });
  EXPECT_TRUE(r);
}

}  // namespace
}  // namespace dv
