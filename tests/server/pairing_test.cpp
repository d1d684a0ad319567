/*
 * Checks how a typed code becomes a stored token, against a loopback server that plays
 * /agent/claim. normalizeCode turns the text into candidate codes and pairFromWindow tries them in
 * order, while pair sends its text as it stands. A successful pair fills the Config and
 * config.json; success from the window also raises pairedSignal. That signal outlives a single
 * test and the configuration lives under AppData, so the fixture resets both before each of its
 * tests.
 */
#include "server/pairing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/env.h"
#include "base/json.h"
#include "base/secrets.h"
#include "core/paths.h"
#include "loopback.h"
#include "self_process.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;

TEST(NormalizeCode, Readings) {
  using Codes = std::vector<std::string>;
  struct Case {
    std::string_view text;
    Codes codes;
  } cases[] = {
      {"abcd-ef23", {"ABCDEF23"}},
      {"ABCD EF23", {"ABCDEF23"}},
      {"abcd_ef23", {"ABCDEF23"}},
      {"abcd.ef23", {"ABCDEF23"}},
      {"ABCD—EF23", {"ABCDEF23"}},
      {"ABCD–EF23", {"ABCDEF23"}},
      {" \tabcd\u00a0ef23\n", {"ABCDEF23"}},
      {"I1ABCDEF", {"LLABCDEF"}},
      {"A0CDEF23", {"ADCDEF23", "AQCDEF23"}},
      {"0O0ABCDE", {"DDDABCDE", "DDQABCDE", "DQDABCDE", "DQQABCDE"}},
      {"OOOOOOOO", {"DDDDDDDD", "DDDDDDDQ", "DDDDDDQD", "DDDDDDQQ"}},
      {"ABCDEF2", {}},
      {"ABCDEF234", {}},
      {"ABCDEFG!", {}},
      {"ABCDEFGÜ", {}},
      {"АBCDEF23", {}},  // a Cyrillic А
      {"", {}},
      {"--------", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeCode(c.text), c.codes) << c.text;
}

class PairingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnv("AppData",
           testing::tempDir(std::string("pairing-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An earlier pairing may have left its signal, which would make a later take() return true for
    // a case that did not pair.
    while (pairedSignal().take()) {
    }
  }

  // Answers /agent/claim: 403 for the codes in `refused`, 500 for `broken`, else a token.
  std::function<Reply(const Seen&)> claims(std::vector<std::string> refused,
                                           std::vector<std::string> broken = {}) {
    // Copies both lists, since the handler runs after the parameters are gone.
    return [=](const Seen& s) {
      std::string code = parseJson(s.body).value()["code"].get<std::string>();
      if (std::find(refused.begin(), refused.end(), code) != refused.end())
        return Reply::json(R"({"error":"код устарел"})", 403);
      if (std::find(broken.begin(), broken.end(), code) != broken.end())
        return Reply::json("{}", 500);
      // The key is Token here and token in the other answers; pair must read either. Echoing the
      // code lets a test see which one was accepted.
      return Reply::json(R"({"Token":"tok-)" + code + R"(","device":"dev-7"})");
    };
  }
};

TEST_F(PairingTest, PairSendsTheCodeAsTypedAndStoresTheAnswer) {
  HttpServer server(claims({}));
  Config cfg;
  cfg.Server = server.url();
  ASSERT_TRUE(pair(cfg, "abcd-ef23"));
  // pair does not normalise: the token built from the received code keeps the dash and the small
  // letters.
  EXPECT_EQ(cfg.token(), "tok-abcd-ef23");
  EXPECT_EQ(cfg.device(), "dev-7");
  // Read back from disk, so saving is checked apart from the Config in memory.
  EXPECT_EQ(loadConfig().Token, "tok-abcd-ef23");

  Seen s = server.seen().at(0);
  EXPECT_EQ(s.target, "/agent/claim");
  Json body = parseJson(s.body).value();
  EXPECT_EQ(body["code"], "abcd-ef23");
  EXPECT_EQ(body["name"], hostName());
  // Keys in order, every value a string.
  std::string expected = R"({"app":"dorvanelle","code":"abcd-ef23","name":)" +
                         jsonQuote(hostName()) +
                         R"(,"os":"windows","platform":"windows-amd64","version":"0.8.0"})";
  // Compared as text, because parsing would hide the order of the keys. jsonQuote covers a host
  // name that needs escapes.
  EXPECT_EQ(s.body, expected);
}

// The same 403 gives two different errors. pair passes on the server's words, while claimCode
// replaces them with errCodeRejected, by which a caller can tell a refused code from a server
// failure.
TEST_F(PairingTest, RefusalsKeepTheirText) {
  HttpServer server(claims({"BAD"}));
  Config cfg;
  cfg.Server = server.url();
  auto p = pair(cfg, "BAD");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "код устарел");
  auto c = claimCode(cfg, "BAD");
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is(errCodeRejected));
  EXPECT_EQ(c.error().message(), "код не подошёл");
  EXPECT_EQ(cfg.token(), "");
}

TEST_F(PairingTest, AnAnswerWithoutAUsableTokenPairsNothing) {
  // A line break in the token would add headers to every later request.
  for (std::string answer : {
           R"({"device":"d"})",
           R"({"token":"","device":"d"})",
           R"({"token":"t\r\nX-Admin: 1","device":"d"})",
           R"({"token":"t\n","device":"d"})",
           R"({"token":"t\u0000","device":"d"})",
           R"({"token":"t\u007f","device":"d"})",
           R"({"token":"t","device":"d\r\n2026/12/24 09:05:00 привязан"})",
           R"({"token":"t","device":"d\u0085"})",
       }) {
    HttpServer server([&](const Seen&) { return Reply::json(answer); });
    Config cfg;
    cfg.Server = server.url();
    auto p = pair(cfg, "ABCD-EF23");
    ASSERT_FALSE(p) << answer;
    EXPECT_EQ(p.error().message(), "сервер не прислал ключ привязки") << answer;
    // The last two answers carry a good token with a bad device: both values must pass before
    // either is stored.
    EXPECT_EQ(cfg.token(), "") << answer;
    EXPECT_EQ(cfg.device(), "") << answer;
    EXPECT_FALSE(claimCode(cfg, "ABCD-EF23")) << answer;
    // A bad answer does not mean a refused code, so the user is told to try again later, not to
    // check the letters.
    EXPECT_EQ(pairFromWindow(cfg, {"ABCDEF23"}),
              "Нет связи с сервером. Попробуйте ещё раз через минуту.");
    EXPECT_EQ(loadConfig().Token, "") << answer;
  }
}

// A token is sent in every request's header: one past 4 KiB pairs nothing,
// with a text that says why, and config.json stays as it was. One far past
// it is not even read whole.
TEST_F(PairingTest, TokensPastTheirCapPairNothing) {
  // The cap is inclusive and applies to each value by itself: a token of 4096 bytes pairs, one of
  // 4097 does not, and a long device gets the same text as a long token. The token of 1,048,576
  // bytes fails earlier, as JSON that was cut short.
  struct Case {
    size_t tokenBytes, deviceBytes;
    std::optional<std::string> error;
  } cases[] = {
      {kMaxToken, 40, std::nullopt},
      {kMaxToken + 1, 2, "сервер прислал слишком длинный ключ привязки (больше 4096 байт)"},
      {8, kMaxToken + 1, "сервер прислал слишком длинный ключ привязки (больше 4096 байт)"},
      {1 << 20, 2, "сервер ответил не JSON"},
  };
  for (const Case& c : cases) {
    const std::string token(c.tokenBytes, 't'), device(c.deviceBytes, 'd');
    HttpServer server([&](const Seen&) {
      return Reply::json(R"({"token":")" + token + R"(","device":")" + device + "\"}");
    });
    Config cfg;
    cfg.Server = server.url();
    auto p = pair(cfg, "ABCD-EF23");
    EXPECT_EQ(p.has_value(), !c.error) << c.tokenBytes;
    if (c.error) {
      EXPECT_EQ(p.error().message(), *c.error) << c.tokenBytes;
      EXPECT_EQ(cfg.token(), "");
      EXPECT_EQ(loadConfig().Token, "");
    } else {
      EXPECT_EQ(loadConfig().Token, token);
      // The cases share one directory, and a token left on disk would break the check for an empty
      // one in the next case.
      std::filesystem::remove(configPath());
    }
  }
}

// a0cd-ef23 normalises to ADCDEF23 and AQCDEF23, which are sent with the dash put back. A 403
// moves on to the second reading; a success or a 500 ends the round. After a 403 and then a 500
// the connection text wins, because the second code was never judged.
TEST_F(PairingTest, FromTheWindow) {
  struct Case {
    std::string name;
    std::vector<std::string> refused, broken;
    std::string text;
    std::vector<std::string> sent;
    bool paired;
  } cases[] = {
      {"first accepted", {}, {}, "Готово: Dorvanelle привязан к аккаунту.", {"ADCD-EF23"}, true},
      {"second accepted",
       {"ADCD-EF23"},
       {},
       "Готово: Dorvanelle привязан к аккаунту.",
       {"ADCD-EF23", "AQCD-EF23"},
       true},
      {"all refused",
       {"ADCD-EF23", "AQCD-EF23"},
       {},
       "Код не подошёл: проверьте буквы или возьмите новый, старый живёт десять минут.",
       {"ADCD-EF23", "AQCD-EF23"},
       false},
      {"refused, then no server",
       {"ADCD-EF23"},
       {"AQCD-EF23"},
       "Нет связи с сервером. Попробуйте ещё раз через минуту.",
       {"ADCD-EF23", "AQCD-EF23"},
       false},
      {"no server at first",
       {},
       {"ADCD-EF23"},
       "Нет связи с сервером. Попробуйте ещё раз через минуту.",
       {"ADCD-EF23"},
       false},
  };
  for (const Case& c : cases) {
    HttpServer server(claims(c.refused, c.broken));
    Config cfg;
    cfg.Server = server.url();
    EXPECT_EQ(pairFromWindow(cfg, normalizeCode("a0cd-ef23")), c.text) << c.name;
    std::vector<std::string> sent;
    for (const Seen& s : server.seen())
      sent.push_back(parseJson(s.body).value()["code"].get<std::string>());
    EXPECT_EQ(sent, c.sent) << c.name;
    EXPECT_EQ(!cfg.token().empty(), c.paired) << c.name;
    // take() also empties the signal, so the next case starts without one.
    EXPECT_EQ(pairedSignal().take(), c.paired) << c.name;
  }
}

TEST(PairedSignal, HoldsOneSignal) {
  Signal s;
  EXPECT_FALSE(s.take());
  s.post();
  s.post();  // dropped: one is waiting already
  // waitFor consumes the signal just as take does, so the two posts leave nothing for the next
  // line.
  EXPECT_TRUE(s.waitFor(std::chrono::seconds(5)));
  EXPECT_FALSE(s.take());
  EXPECT_FALSE(s.waitFor(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace dv
