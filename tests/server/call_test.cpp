// The request frame against a real server on 127.0.0.1.
#include "server/call.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "loopback.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;
using namespace std::chrono_literals;

Result<> readJson(std::string_view body) {
  auto j = parseJson(body);
  if (!j) return fail(j.error());
  return ok();
}

Config configFor(const HttpServer& server, std::string token = "") {
  Config cfg;
  cfg.Server = server.url();
  cfg.setAuth(token, token.empty() ? "" : "dev1");
  return cfg;
}

TEST(Call, AnswersAndTheirFailures) {
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "ы";
  struct Case {
    std::string name;
    Reply reply;
    bool reader;
    int status;
    std::optional<std::string> error;
  } cases[] = {
      {"json", Reply::json(R"({"a":1})"), true, 200, std::nullopt},
      {"empty body, answer expected", Reply::json(""), true, 200, "сервер ответил не JSON: "},
      {"not JSON, no answer expected", Reply::json("abc"), false, 200, std::nullopt},
      {"truncated", Reply::json(R"({"job": {"id")"), true, 200,
       R"(сервер ответил не JSON: {"job": {"id")"},
      {"long text cut to 200 characters", Reply::json(longText), true, 200,
       "сервер ответил не JSON: " + longText.substr(0, 400)},
      {"server's error text", Reply::json(R"({"error":"нет места"})", 500), true, 500, "нет места"},
      // Megabytes of error text would go into every back-off line.
      {"8 MiB error text", Reply::json(R"({"error":")" + std::string(8 << 20, 'e') + "\"}", 500),
       true, 500, std::string(300, 'e') + "…[обрезано, всего 8388608 байт]"},
      {"error text of 300 characters", Reply::json(R"({"error":")" + longText + "\"}", 500), true,
       500, longText},
      {"error key in other letter case", Reply::json(R"({"Error":"нельзя"})", 409), false, 409,
       "нельзя"},
      {"empty error text", Reply::json(R"({"error":""})", 500), true, 500, "HTTP 500"},
      {"HTML error page", Reply::json("<html><body>Bad Gateway</body></html>", 502), true, 502,
       "HTTP 502"},
      {"401 without a body", Reply::json("", 401), true, 401, "HTTP 401"},
      {"redirect without Location", Reply::json("", 304), false, 304, "HTTP 304"},
  };
  for (Case& c : cases) {
    HttpServer server([&](const Seen&) { return c.reply; });
    Config cfg = configFor(server);
    CallResult r =
        call(cfg, "/agent/poll", "{}", c.reader ? AnswerReader(readJson) : AnswerReader());
    EXPECT_EQ(r.status, c.status) << c.name;
    ASSERT_EQ(r.error.has_value(), c.error.has_value()) << c.name;
    if (c.error) {
      EXPECT_EQ(r.error->message(), *c.error) << c.name;
    }
  }
}

TEST(Call, HeadersAndBody) {
  HttpServer server([](const Seen&) { return Reply::json("{}"); });
  Config paired = configFor(server, "tok-1");
  Config unpaired = configFor(server);
  ASSERT_TRUE(call(paired, "/agent/claim", R"({"code":"x"})"));
  ASSERT_TRUE(call(unpaired, "/agent/claim", "{}"));
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.target, "/agent/claim");
    EXPECT_EQ(s.header("Content-Type"), "application/json");
    EXPECT_EQ(s.header("User-Agent"), "Dorvanelle/0.8.0 (windows)");
    EXPECT_EQ(s.count("User-Agent"), 1u);
  }
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[0].body, R"({"code":"x"})");
  EXPECT_EQ(seen[1].count("Authorization"), 0u);
  EXPECT_EQ(seen[1].body, "{}");
}

TEST(Call, NoAnswer) {
  Config cfg;
  cfg.Server = "http://127.0.0.1:" + std::to_string(testing::closedPort());
  CallResult r = call(cfg, "/agent/poll", "{}", readJson);
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->is(http::errConnect)) << r.error->message();

  cfg.Server = "not a url";
  r = call(cfg, "/agent/poll", "{}");
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->is(http::errBadUrl));
}

TEST(Call, AServerThatNeverAnswersRunsIntoTheTimeLimit) {
  HttpServer server([](const Seen&) { return Reply::of(Reply::Mode::Hang); });
  Config cfg = configFor(server);
  http::Client quick(http::Options{.timeout = 500ms});
  CallResult r = callWith(quick, cfg, "/agent/poll", "{}", readJson);
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->is(http::errTimeout)) << r.error->message();
}

TEST(Call, AnAnswerCutShortByTheTimeLimitSaysItTimedOut) {
  HttpServer server([&](const Seen&) {
    Reply r = Reply::json(R"({"job":null,"poll_every":1})");
    r.mode = Reply::Mode::Trickle;
    r.trickle = 100ms;
    return r;
  });
  Config cfg = configFor(server);
  http::Client quick(http::Options{.timeout = 700ms});
  CallResult r = callWith(quick, cfg, "/agent/poll", "{}", readJson);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->is(http::errTimeout)) << r.error->message();
  EXPECT_EQ(r.error->message().find("не JSON"), std::string::npos) << r.error->message();
  EXPECT_NE(r.error->message().find("время ожидания истекло"), std::string::npos)
      << r.error->message();
}

TEST(Call, ReadsAtMost64MiB) {
  // Valid JSON if read whole; cut at 64 MiB it is not.
  HttpServer server([](const Seen&) {
    Reply r = Reply::json(R"({"a":")");
    r.fill = (64ull << 20) + 100;
    r.tail = "\"}";
    return r;
  });
  Config cfg = configFor(server);
  size_t seenBytes = 0;
  CallResult r = call(cfg, "/agent/poll", "{}", [&](std::string_view body) -> Result<> {
    seenBytes = body.size();
    return readJson(body);
  });
  EXPECT_EQ(seenBytes, 64u << 20);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(), "сервер ответил не JSON: {\"a\":\"" + std::string(194, 'x'));
}

// Each endpoint reads what it can carry: only a poll answer holds a job's
// data; a pass, a claim, a notice list or a manifest is cut far sooner, so a
// hostile answer there costs the agent a little, not its size a few times.
TEST(Call, EachEndpointReadsWhatItCanCarry) {
  struct Case {
    std::string path;
    uint64_t limit;
  } cases[] = {
      {"/agent/claim", 1 << 20},         {"/agent/chat", 1 << 20},
      {"/agent/profile-link", 1 << 20},  {"/agent/notices", 1 << 20},
      {"/agent/update", 1 << 20},        {"/agent/backup", 1 << 20},
      {"/agent/settings", 4 << 20},      {"/agent/jobs/j1/result", 1 << 20},
      {"/agent/update/report", 1 << 20},
  };
  HttpServer server([](const Seen&) {
    Reply r = Reply::json(R"({"a":")");
    r.fill = 8 << 20;
    r.tail = "\"}";
    return r;
  });
  Config cfg = configFor(server);
  for (const Case& c : cases) {
    size_t seenBytes = 0;
    CallResult r = call(cfg, c.path, "{}", [&](std::string_view body) -> Result<> {
      seenBytes = body.size();
      return readJson(body);
    });
    EXPECT_EQ(seenBytes, c.limit) << c.path;
    ASSERT_TRUE(r.error) << c.path;
    EXPECT_TRUE(r.error->message().starts_with("сервер ответил не JSON: {\"a\":\"xxx")) << c.path;
  }
  // Within its limit an answer is whole.
  size_t seenBytes = 0;
  CallResult r = call(cfg, "/agent/poll", "{}", [&](std::string_view body) -> Result<> {
    seenBytes = body.size();
    return readJson(body);
  });
  EXPECT_TRUE(r) << r.error->message();
  EXPECT_EQ(seenBytes, (8u << 20) + 8);
}

}  // namespace
}  // namespace dv
