#include "base/http_plan.h"

#include <gtest/gtest.h>

namespace dv::http {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

TEST(HttpPlan, WinHttpsOwnLimitsFireBeforeTheTransportsWait) {
  auto now = steady::now();
  struct Case {
    std::chrono::milliseconds left, connect;
    int connectMs, otherMs;
  } cases[] = {
      {30000ms, 30000ms, 30000, 30000},
      {20000ms, 30000ms, 20000, 20000},  // the connection limit never outlasts the whole
      {20000ms, 5000ms, 5000, 20000},
      {20000ms, 0ms, 20000, 20000},
      {-5ms, 30000ms, 1, 1},  // past the deadline: the least limit, never "none" (0)
  };
  for (const Case& c : cases) {
    HopLimits l = planHop(now + c.left, now, c.connect);
    EXPECT_EQ(l.connectMs, c.connectMs) << c.left.count();
    EXPECT_EQ(l.resolveMs, c.otherMs);
    EXPECT_EQ(l.sendMs, c.otherMs);
    EXPECT_EQ(l.receiveMs, c.otherMs);
    EXPECT_EQ(l.responseMs, c.otherMs);
    // The wait ends after every WinHTTP limit, and only a little after the deadline.
    EXPECT_GT(l.waitUntil, now + std::chrono::milliseconds(c.otherMs));
    EXPECT_EQ(l.waitUntil, std::max(now + c.left, now) + kWaitGrace);
  }
}

TEST(HttpPlan, NoOverallLimitLeavesTheWaitOpen) {
  HopLimits l = planHop(steady::time_point::max(), steady::now(), 15000ms);
  EXPECT_EQ(l.connectMs, 15000);
  EXPECT_EQ(l.resolveMs, 0);
  EXPECT_GT(l.receiveMs, 0);  // a stalled read still ends
  EXPECT_FALSE(l.responseMs);
  EXPECT_EQ(l.waitUntil, steady::time_point::max());
}

TEST(HttpPlan, ProxyFromTheEnvironmentFirstThenTheUsers) {
  UserProxy fixed, script;
  fixed.proxy = "proxy.office:3128";
  fixed.bypass = "*.local;<local>";
  script.autoDetect = true;
  script.autoConfigUrl = "http://wpad/wpad.dat";
  using K = ProxyPlan::Kind;
  struct Case {
    std::optional<std::string> env;
    bool automatic;
    std::optional<UserProxy> user;
    K kind;
    std::string proxy, bypass;
  } cases[] = {
      {"http://u:p@env:8080", true, fixed, K::Named, "http://u:p@env:8080", "a.ru;*.a.ru"},
      {"", true, fixed, K::Direct, "", ""},  // NO_PROXY names the host
      {std::nullopt, true, fixed, K::Automatic, "", ""},
      {std::nullopt, false, fixed, K::Named, "proxy.office:3128", "*.local;<local>"},
      {std::nullopt, false, script, K::System, "", ""},
      {std::nullopt, false, std::nullopt, K::System, "", ""},
  };
  for (const Case& c : cases) {
    ProxyPlan p = chooseProxy(c.env, "a.ru", c.automatic, c.user);
    EXPECT_EQ(p.kind, c.kind) << c.env.value_or("<none>") << " " << c.automatic;
    EXPECT_EQ(p.proxy, c.proxy);
    EXPECT_EQ(p.bypass, c.bypass);
    EXPECT_EQ(p.fromEnvironment, c.env && !c.env->empty());
  }
  // Each choice has a session of its own.
  EXPECT_NE(chooseProxy(std::nullopt, "", false, fixed).key(),
            chooseProxy("http://other:1", "", false, fixed).key());
}

}  // namespace
}  // namespace dv::http
