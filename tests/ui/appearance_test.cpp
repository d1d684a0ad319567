// appearance.json: where the agent is visible, kept across starts.
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "self_process.h"
#include "ui/window.h"

namespace dv {
namespace {

class AppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test gets an empty profile folder under its own name, so no saved mode carries over
    // from one to another. The Cyrillic ending makes each path go through non-ASCII handling.
    setEnv("AppData", testing::tempDir(std::string("ui-") + info->name() + "-Профиль"));
  }
  // A failed ASSERT leaves only this helper. The test is marked as failed but runs on.
  void put(std::string_view text) { ASSERT_TRUE(writeFileAtomic(appearancePath(), text)); }
};

TEST_F(AppearanceTest, SavedModeIsReadBack) {
  EXPECT_EQ(loadShow(), kShowBoth);  // no file yet
  for (int m : {kShowTaskbar, kShowTray, kShowBoth}) {
    ASSERT_TRUE(saveShow(m));
    EXPECT_EQ(loadShow(), m);
  }
  ASSERT_TRUE(saveShow(kShowTaskbar));
  // The file stores a word, not the number, and the word for the taskbar mode is "dock". That is
  // why "taskbar" counts as unknown in the next test.
  EXPECT_EQ(readFile(appearancePath()).value(), R"({"icon":"dock"})");
}

TEST_F(AppearanceTest, BrokenOrUnknownContentMeansBoth) {
  for (std::string_view text : {"не JSON", "", "[\"dock\"]", R"({"icon":"taskbar"})",
                                R"({"icon":2})", R"({"ICON":"dock"})"}) {
    SCOPED_TRACE(std::string(text));
    put(text);
    // Keys are matched without regard to letter case.
    EXPECT_EQ(loadShow(), text == R"({"ICON":"dock"})" ? kShowTaskbar : kShowBoth);
  }
}

TEST_F(AppearanceTest, ModeOutsideTheChoiceIsRefused) {
  auto r = saveShow(3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "нет такого выбора: 3");
  // The folder started empty, so a missing file proves that the mode was refused before anything
  // was written.
  EXPECT_FALSE(fileExists(appearancePath()));
}

}  // namespace
}  // namespace dv
