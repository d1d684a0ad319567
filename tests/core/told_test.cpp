// What the user is told and keeps seeing: one text per topic, a balloon once
// per text even across restarts, a rollback's text for a day.
#include "core/told.h"

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/files.h"
#include "base/timefmt.h"
#include "base/utf.h"
#include "core/paths.h"
#include "self_process.h"

namespace dv {
namespace {

int64_t now = 1'800'000'000;
int64_t fakeNow() { return now; }

TEST(Told, OneTextPerTopicABalloonOnceAndARollbackForADay) {
  setEnv("AppData", testing::tempDir("told"));
  setUnixNowForTesting(fakeNow);
  EXPECT_TRUE(toldNow().empty());
  tell(Topic::Backup, "Копии не сохраняются.", "копии");
  tell(Topic::Update, "Обновление отменено.", "обновление");
  auto all = toldNow();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].topic, Topic::Update);  // in topic order
  EXPECT_EQ(takeForBalloon().size(), 2u);
  EXPECT_TRUE(takeForBalloon().empty());
  // The same text again keeps its balloon mark; a new one gets a balloon.
  tell(Topic::Backup, "Копии не сохраняются.", "копии");
  EXPECT_TRUE(takeForBalloon().empty());
  tell(Topic::Backup, "Копии снова не сохраняются.", "копии");
  auto again = takeForBalloon();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, "Копии снова не сохраняются.");
  clearTold(Topic::Backup);
  ASSERT_EQ(toldNow().size(), 1u);
  now += 25 * 3600;
  EXPECT_TRUE(toldNow().empty());
  clearTold(Topic::Update);
  EXPECT_FALSE(fileExists(appDir() / "told.json"));
  setUnixNowForTesting(nullptr);
}

}  // namespace
}  // namespace dv
