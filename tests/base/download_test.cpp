// The resumable download against a real HTTP server on 127.0.0.1.
#include "base/download.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/files.h"
#include "base/utf.h"
#include "self_process.h"
#include "server/loopback.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;
using namespace std::chrono_literals;

// 5000 bytes that differ from position to position, so a piece written at the
// wrong place shows.
std::string content() {
  std::string s;
  for (int i = 0; i < 5000; ++i) s += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

fs::path target(const std::string& name) {
  return pathFromUtf8(testing::tempDir("fetch-" + name)) / pathFromUtf8("Обновление.download");
}

Reply piece(int status, std::string body, http::Headers headers = {}) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

FetchOptions quick() { return FetchOptions{.tick = 20ms, .stallLimit = 150ms}; }
// For the tests of the stall limit itself: on a loaded machine (Wine, a
// sanitizer build) the first bytes can take longer than the quick limit.
FetchOptions patient() { return FetchOptions{.tick = 20ms, .stallLimit = 600ms}; }

TEST(FetchResume, ContinuesRewritesOrRefusesByTheServersAnswer) {
  const std::string full = content();
  struct Case {
    std::string name;
    std::optional<std::string> before;  // the file's bytes before the call; none: no file
    Reply reply;
    std::string range;                 // the Range header the server must see
    std::string error;                 // empty: success
    std::optional<std::string> after;  // the file afterwards; none: no file
  } cases[] = {
      {"fresh", std::nullopt, piece(200, full), "", "", full},
      {"resumed", full.substr(0, 1000),
       piece(206, full.substr(1000), {{"Content-Range", "bytes 1000-4999/5000"}}), "bytes=1000-",
       "", full},
      {"range not stated", full.substr(0, 1000), piece(206, full.substr(1000)), "bytes=1000-", "",
       full},
      {"whole file instead of the rest", full.substr(0, 1000), piece(200, full), "bytes=1000-", "",
       full},
      {"larger than expected is started anew", full + "zzzz", piece(200, full), "", "", full},
      {"unknown range", full.substr(0, 1000), piece(416, ""), "bytes=1000-",
       "сервер не узнал начатый файл, начну заново", std::nullopt},
      {"not found", full.substr(0, 1000), piece(404, "no"), "bytes=1000-", "HTTP 404",
       full.substr(0, 1000)},
      {"piece without asking", std::nullopt, piece(206, full), "", "HTTP 206", std::nullopt},
      {"wrong piece", full.substr(0, 1000),
       piece(206, full.substr(500), {{"Content-Range", "bytes 500-4999/5000"}}), "bytes=1000-",
       "сервер прислал не тот кусок файла (bytes 500-4999/5000)", std::nullopt},
      {"one byte too long", std::nullopt, piece(200, full + "!"), "",
       "файл больше ожидаемого (5000 байт)", std::nullopt},
      {"resumed too long", full.substr(0, 1000), piece(206, full.substr(1000) + "!"), "bytes=1000-",
       "файл больше ожидаемого (5000 байт)", std::nullopt},
      {"short", std::nullopt, piece(200, full.substr(0, 4000)), "", "пришло 4000 из 5000 байт",
       full.substr(0, 4000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server([&](const Seen&) { return c.reply; });
    fs::path file = target(c.name);
    if (c.before) {
      ASSERT_TRUE(writeFileAtomic(file, *c.before));
    }
    auto r = fetchResume(server.url() + "/files/agent.exe", file, 5000, quick());
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
    ASSERT_EQ(server.seen().size(), 1u);
    Seen s = server.seen()[0];
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.target, "/files/agent.exe");
    EXPECT_EQ(s.header("Range"), c.range);
    EXPECT_EQ(s.header("User-Agent"), "Dorvanelle/0.8.0");
    EXPECT_EQ(s.header("Accept-Encoding"), "identity");
    if (c.after) {
      std::string now = readFile(file).value_or("(no file)");
      EXPECT_TRUE(now == *c.after)
          << now.size() << " bytes, not the " << c.after->size() << " expected";
    } else {
      EXPECT_FALSE(fileExists(file));
    }
  }
}

// A server that answers a range with the whole file as a piece: the partial
// is dropped once and the next attempt asks for the file from its start.
TEST(FetchResume, AWrongPieceStartsTheNextAttemptClean) {
  const std::string full = content();
  HttpServer server([&](const Seen& s) {
    if (s.header("Range").empty()) return piece(200, full);
    return piece(206, full, {{"Content-Range", "bytes 0-4999/5000"}});
  });
  fs::path file = target("wrong-then-clean");
  ASSERT_TRUE(writeFileAtomic(file, full.substr(0, 1000)));
  auto first = fetchResume(server.url() + "/f", file, 5000, quick());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "сервер прислал не тот кусок файла (bytes 0-4999/5000)");
  auto second = fetchResume(server.url() + "/f", file, 5000, quick());
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_EQ(server.seen().size(), 2u);
  EXPECT_EQ(server.seen()[1].header("Range"), "");
  EXPECT_EQ(readFile(file).value(), full);
}

TEST(FetchResume, ACompleteFileNeedsNoRequestAndTheDigestChecksIt) {
  HttpServer server([](const Seen&) { return piece(500, ""); });
  fs::path file = target("complete");
  ASSERT_TRUE(writeFileAtomic(file, content()));
  EXPECT_TRUE(fetchResume(server.url() + "/f", file, 5000, quick()));
  EXPECT_TRUE(server.seen().empty());
  EXPECT_EQ(fileSHA256(file).value(), sha256Hex(content()));
  auto zero = fetchResume(server.url() + "/f", file, 0, quick());
  ASSERT_FALSE(zero);
  EXPECT_TRUE(server.seen().empty());
}

TEST(FetchResume, AServerThatSendsNothingIsCutOff) {
  HttpServer server([](const Seen&) { return Reply::of(Reply::Mode::Hang); });
  fs::path file = target("silent");
  auto r = fetchResume(server.url() + "/f", file, 5000, quick());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "загрузка встала на 0 из 5000 байт, докачаю");
}

TEST(FetchResume, AStalledBodyIsCutOffAndResumedNextTime) {
  const std::string full = content();
  int calls = 0;
  HttpServer server([&](const Seen&) {
    if (++calls == 1) {
      // One byte, then a long silence.
      Reply r = piece(200, full.substr(0, 3));
      r.mode = Reply::Mode::Trickle;
      r.trickle = 2000ms;
      return r;
    }
    return piece(206, full.substr(1), {{"Content-Range", "bytes 1-4999/5000"}});
  });
  fs::path file = target("stall");
  auto first = fetchResume(server.url() + "/f", file, 5000, patient());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "загрузка встала на 1 из 5000 байт, докачаю");
  EXPECT_EQ(readFile(file).value(), full.substr(0, 1));
  auto second = fetchResume(server.url() + "/f", file, 5000, patient());
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(server.seen().at(1).header("Range"), "bytes=1-");
  EXPECT_EQ(readFile(file).value(), full);
}

TEST(FetchResume, ASlowButMovingBodyIsNotCutOff) {
  Reply r = piece(200, "abcdef");
  r.mode = Reply::Mode::Trickle;
  r.trickle = 60ms;  // well below the stall limit
  HttpServer server([&](const Seen&) { return r; });
  fs::path file = target("slow");
  auto got = fetchResume(server.url() + "/f", file, 6, patient());
  EXPECT_TRUE(got) << got.error().message();
  EXPECT_EQ(readFile(file).value_or(""), "abcdef");
}

TEST(FetchResume, ARefusedConnectionIsTheTransportsError) {
  fs::path file = target("refused");
  auto r = fetchResume("http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/f", file, 10,
                       quick());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(http::errConnect)) << r.error().message();
}

}  // namespace
}  // namespace dv
