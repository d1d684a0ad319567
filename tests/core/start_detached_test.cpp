// startDetached: the update hand-over starts the new version with its marker
// variables on top of this process's environment.
#include <gtest/gtest.h>

#include <chrono>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "core/instance.h"
#include "self_process.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

TEST(StartDetached, ChildGetsTheVariablesOnTopOfOurs) {
  fs::path out = pathFromUtf8(testing::tempDir("detached")) / pathFromUtf8("вывод.txt");
  // Set only in this process and not passed in the list, so "yes" in the child's output proves
  // inheritance.
  setEnv("DV_DETACHED_INHERITED", "yes");
  auto p = startDetached(
      testing::selfPath(), {"--gtest_filter=StartDetachedChild.Write"},
      {"DV_DETACHED_OUT=" + pathToUtf8(out), "DORVANELLE_WATCHDOG=1", "DORVANELLE_QUIET=a=b"});
  // The child already has its own copy of the environment, so clearing the variable here does not
  // reach it.
  unsetEnv("DV_DETACHED_INHERITED");
  ASSERT_TRUE(p) << p.error().message();
  auto code = p->wait(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  // The value a=b arrives whole, so only the first equals sign separates name from value.
  EXPECT_EQ(readFile(out).value_or("<none>"), "1|a=b|yes");
}

TEST(StartDetached, MissingProgramIsAnError) {
  auto p = startDetached(pathToUtf8(pathFromUtf8(testing::tempDir("nothing")) / "absent.exe"),
                         {"background"}, {});
  ASSERT_FALSE(p);
  // The message must name the program that could not be started.
  EXPECT_NE(p.error().message().find("absent.exe"), std::string::npos) << p.error().message();
}

TEST(StartDetachedChild, Write) {
  std::string out = getEnv("DV_DETACHED_OUT");
  if (out.empty()) GTEST_SKIP() << "runs only as the child of StartDetached";
  // A failed write makes the child exit with a non-zero code, which the parent test checks.
  ASSERT_TRUE(writeFileAtomic(pathFromUtf8(out), getEnv("DORVANELLE_WATCHDOG") + "|" +
                                                     getEnv("DORVANELLE_QUIET") + "|" +
                                                     getEnv("DV_DETACHED_INHERITED")));
}

}  // namespace
}  // namespace dv
