// What a broken or hostile server (or a damaged config.json) can send: JSON
// nested far deeper than any stack allows, and text meant to forge log lines.
// Each case must end in the ordinary failure path with the process alive.
#include <gtest/gtest.h>

#include <mutex>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "build_settings.h"
#include "core/config.h"
#include "core/log.h"
#include "core/paths.h"
#include "loopback.h"
#include "self_process.h"
#include "server/call.h"
#include "server/job.h"
#include "server/job_loop.h"
#include "server/pairing.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;

// Time passes at once: the back-off after a bad answer costs nothing.
class InstantClock final : public Clock {
 public:
  time_point now() override { return t_; }
  void sleep(duration d) override { t_ += d; }
  // Moves time on by the whole limit even when a signal is waiting, then takes that signal; the
  // thread itself never blocks.
  bool wait(Signal& s, duration limit) override {
    t_ += limit;
    return s.take();
  }

 private:
  time_point t_ = time_point() + std::chrono::hours(1000);
};

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

class OutsideInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory named after the running test keeps one test's config.json from reaching another.
    setEnv("AppData",
           testing::tempDir(std::string("outside-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    unsetEnv("FERROWICK_SERVER");
    // The hook writes into this fixture, so TearDown must remove it before the object goes. The
    // lock covers lines logged from other threads.
    setLogHookForTesting([this](const std::string& line) {
      std::lock_guard lock(mu_);
      log_.push_back(line);
    });
  }
  void TearDown() override { setLogHookForTesting(nullptr); }
  std::vector<std::string> logWith(std::string_view prefix) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const std::string& l : log_)
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }

  std::mutex mu_;
  std::vector<std::string> log_;
};

TEST_F(OutsideInputTest, DeepNestingEndsInTheOrdinaryFailure) {
  // 100,000 levels overflowed the stack of either build; one level past the
  // limit inside an otherwise good document is refused the same way.
  const size_t deep = 100000;
  const std::string arrays = repeat("[", deep) + repeat("]", deep);
  const std::string objects = repeat(R"({"job":)", deep) + "null" + repeat("}", deep);
  // Balanced brackets right at the limit: the objects around them add one level for Claim, two for
  // Poll and three for ConfigFile, which is what takes those documents over.
  const std::string justPast = repeat("[", kMaxJsonDepth) + repeat("]", kMaxJsonDepth);
  // Opens without ever closing, as an answer cut off midway would.
  const std::string unclosed = repeat("[", deep);
  enum Kind { ConfigFile, Poll, Claim, ErrorBody };
  struct Case {
    Kind kind;
    std::string body;
  } cases[] = {
      {ConfigFile, arrays},
      {ConfigFile, objects},
      {ConfigFile,
       R"({"token":"t","baud":1,"settings":{"tcp:x":{"w":58,"more":)" + justPast + "}}}"},
      {Poll, arrays},
      {Poll, objects},
      {Poll, unclosed},
      {Poll, R"({"poll_every":1,"settings":{"tcp:x":)" + justPast + "}}"},
      {Claim, arrays},
      {Claim, objects},
      {Claim, R"({"token":"t","device":"d","extra":)" + justPast + "}"},
      {ErrorBody, arrays},
      {ErrorBody, R"({"error":)" + objects + "}"},
  };
  for (const Case& c : cases) {
    // A body can run to more than 800,000 characters, so failure messages identify the case by its
    // first 40.
    const std::string head = c.body.substr(0, 40);
    // The error quotes at most 200 bytes of the body. These bodies are ASCII, so the cut cannot
    // split a character.
    const std::string notJson = "сервер ответил не JSON: " + c.body.substr(0, 200);
    switch (c.kind) {
      case ConfigFile: {
        ASSERT_TRUE(writeFileAtomic(configPath(), c.body));
        Config cfg = loadConfig();
        EXPECT_EQ(cfg.Token, "") << head;
        // The third file has a token and baud 1 ahead of its bad part, so the defaults here show
        // that nothing is kept from a half-good file.
        EXPECT_EQ(cfg.Baud, 9600) << head;
        EXPECT_TRUE(cfg.Settings.empty()) << head;
        // And the agent can write its configuration over it.
        cfg.setAuth("tok", "dev");
        ASSERT_TRUE(cfg.save()) << head;
        EXPECT_EQ(loadConfig().Token, "tok") << head;
        break;
      }
      case Poll: {
        HttpServer server([&](const Seen&) { return Reply::json(c.body); });
        Config cfg;
        cfg.Server = server.url();
        cfg.setAuth("tok", "dev");
        InstantClock clock;
        JobLoop loop(cfg, clock);
        loop.pass();
        auto lines = logWith("нет связи с сервером: ");
        ASSERT_FALSE(lines.empty()) << head;
        // The wait is logged before it is doubled: 1s in the line, 2 s in backoff() for a further
        // failure.
        EXPECT_EQ(lines.back(), "нет связи с сервером: " + notJson + " (повтор через 1s)") << head;
        EXPECT_EQ(loop.backoff(), std::chrono::seconds(2)) << head;
        // An unreadable answer must not unpair the agent.
        EXPECT_EQ(cfg.token(), "tok") << head;
        break;
      }
      case Claim: {
        HttpServer server([&](const Seen&) { return Reply::json(c.body); });
        Config cfg;
        cfg.Server = server.url();
        auto r = pair(cfg, "ABCD-EF23");
        ASSERT_FALSE(r) << head;
        EXPECT_EQ(r.error().message(), notJson) << head;
        EXPECT_EQ(cfg.token(), "") << head;
        // pair hands the parse error back as it is, while pairFromWindow turns the same failure
        // into a sentence for the user.
        EXPECT_EQ(pairFromWindow(cfg, {"ABCDEF23"}),
                  "Нет связи с сервером. Попробуйте ещё раз через минуту.")
            << head;
        break;
      }
      case ErrorBody: {
        HttpServer server([&](const Seen&) { return Reply::json(c.body, 500); });
        Config cfg;
        cfg.Server = server.url();
        CallResult r = call(cfg, "/agent/poll", "{}", [](std::string_view body) -> Result<> {
          auto a = parsePollAnswer(body);
          if (!a) return fail(a.error());
          return ok();
        });
        EXPECT_EQ(r.status, 500) << head;
        ASSERT_TRUE(r.error) << head;
        // A readable body supplies the error text, as RefusalsKeepTheirText shows for pair. Here
        // the body cannot be parsed, so only the status is left to report.
        EXPECT_EQ(r.error->message(), "HTTP 500") << head;
        break;
      }
    }
  }
}

TEST_F(OutsideInputTest, AnAnswerCannotForgeALogLine) {
  // A real CR LF is followed by text shaped like a log entry with its own time. Written raw, it
  // would start a second line that looks like a pairing from the window; the log must show the
  // break as the four characters \r\n instead.
  const std::string body = "oops\r\n2026/12/24 09:05:00 привязан кодом из окна, устройство x";
  HttpServer server([&](const Seen&) { return Reply::json(body); });
  Config cfg;
  cfg.Server = server.url();
  cfg.setAuth("tok", "dev");
  InstantClock clock;
  JobLoop loop(cfg, clock);
  loop.pass();
  EXPECT_EQ(logWith("нет связи с сервером: ").at(0),
            "нет связи с сервером: сервер ответил не JSON: oops\\r\\n2026/12/24 09:05:00 "
            "привязан кодом из окна, устройство x (повтор через 1s)");
  // The hook gets its lines without a time stamp, so a line beginning with this date could only
  // come from the body.
  EXPECT_TRUE(logWith("2026/12/24").empty());
}

}  // namespace
}  // namespace dv
