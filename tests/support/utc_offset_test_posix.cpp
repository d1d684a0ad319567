// The local zone's offset as the notices request sends it.
#include <gtest/gtest.h>

#include <ctime>

#include "base/env.h"
#include "support/notices.h"

namespace dv {
namespace {

TEST(UtcOffset, EastAndWest) {
  std::string saved = getEnv("TZ");
  struct Case {
    const char* tz;
    int minutes;
  } cases[] = {{"UTC0", 0}, {"MSK-3", 180}, {"EST5", -300}, {"IST-5:30", 330}, {"NST3:30", -210}};
  for (const Case& c : cases) {
    setEnv("TZ", c.tz);
    tzset();
    EXPECT_EQ(utcOffset(), c.minutes) << c.tz;
  }
  setEnv("TZ", saved);
  tzset();
}

}  // namespace
}  // namespace dv
