/*
 * Checks the test print from the choice of a size to the printer commands. parseSize reads a size
 * from text, testSize finds one for a printer, and testLabel turns size and title into command
 * text. testSize takes the argument first, then the server's settings if a token is set, then the
 * saved settings if the server failed, and asks the console last. A size that is missing or
 * unreadable there ends in an error, since a wrong one would upset the paper feed.
 */
#include "server/test_print.h"

#include <gtest/gtest.h>

#include "loopback.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;

TEST(ParseSize, AcceptedAndRefused) {
  // A size is two numbers around a required separator, with blanks allowed about them. The edges
  // show the range: width 10 passes and 9 does not, 120 passes and 121 does not, height 300 passes
  // and 301 does not. A decimal comma or point needs digits on both sides. The text cannot name a
  // gap, so it becomes 2.
  struct Case {
    std::string_view text;
    std::optional<LabelSize> size;
  } cases[] = {
      {"58x40", LabelSize{58, 40, 2}},
      {"  58 X 40 \t", LabelSize{58, 40, 2}},
      {"58×40", LabelSize{58, 40, 2}},
      {"58*40", LabelSize{58, 40, 2}},
      {"58х40", LabelSize{58, 40, 2}},  // Cyrillic х
      {"58Х40", LabelSize{58, 40, 2}},  // Cyrillic Х
      {"58,5x40", LabelSize{58.5, 40, 2}},
      {"43.5x25.25", LabelSize{43.5, 25.25, 2}},
      {"120x300", LabelSize{120, 300, 2}},
      {"10x10", LabelSize{10, 10, 2}},
      {"58x40\r\n", LabelSize{58, 40, 2}},
      {"58x40mm", std::nullopt},
      {"58 40", std::nullopt},
      {"x40", std::nullopt},
      {"9x40", std::nullopt},
      {"121x40", std::nullopt},
      {"58x301", std::nullopt},
      {"58.x40", std::nullopt},
      {".5x40", std::nullopt},
      {"58xx40", std::nullopt},
      {"５８x40", std::nullopt},  // full-width digits are not \d
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSize(c.text), c.size) << c.text;
}

TEST(TestLabel, ExactText) {
  // The bar starts 24 dots in and stops 24 short of the far edge, at 8 dots per millimetre: 100 ×
  // 8 − 48 = 752.
  EXPECT_EQ(testLabel("TEST 24.12 09:05", 100, 150, 2),
            "SIZE 100 mm,150 mm\r\n"
            "GAP 2 mm,0 mm\r\n"
            "DIRECTION 1\r\n"
            "CLS\r\n"
            "TEXT 24,24,\"3\",0,1,1,\"TEST 24.12 09:05\"\r\n"
            "TEXT 24,64,\"2\",0,1,1,\"100x150 mm\"\r\n"
            "BAR 24,100,752,3\r\n"
            "PRINT 1,1\r\n");
  // A gap of 0 is printed as 2 mm, and double quotes turn into single ones because a double quote
  // would end the TEXT string. The half millimetre counts in the bar: 58.5 × 8 − 48 = 420, against
  // 416 for 58.
  std::string odd = testLabel("say \"hi\"", 58.5, 40, 0);
  EXPECT_NE(odd.find("SIZE 58.5 mm,40 mm\r\nGAP 2 mm,0 mm\r\n"), std::string::npos) << odd;
  EXPECT_NE(odd.find("\"say 'hi'\""), std::string::npos) << odd;
  EXPECT_NE(odd.find("BAR 24,100,420,3\r\n"), std::string::npos) << odd;
  EXPECT_NE(testLabel("t", 58, 40, 3).find("BAR 24,100,416,3\r\nPRINT"), std::string::npos);
}

TEST(TestLabel, Title) {
  // The title is local time: it has the shape, whatever the zone.
  std::string t = testTitle(std::chrono::system_clock::now());
  // Has to stop the test on a wrong length, as the indexes below reach 13. In TEST 24.12 09:05 the
  // dot is at 7, the second space at 10 and the colon at 13.
  ASSERT_EQ(t.size(), 16u) << t;
  EXPECT_TRUE(t.starts_with("TEST ")) << t;
  EXPECT_EQ(t[7], '.');
  EXPECT_EQ(t[10], ' ');
  EXPECT_EQ(t[13], ':');
}

// The console question answered by `line`; records whether it was asked.
struct Console {
  // No value stands for the end of input, as opposed to a blank line.
  std::optional<std::string> line;
  int asked = 0;
  LineReader reader() {
    // Captures this, so the Console has to outlive the reader it gave out.
    return [this] {
      ++asked;
      return line;
    };
  }
};

TEST(TestSize, Sources) {
  HttpServer server([](const Seen&) {
    return Reply::json(R"({"settings":{"tcp:known":{"w":100,"h":150,"gap":3,"dpi":300}}})");
  });
  const std::string down = "http://127.0.0.1:" + std::to_string(testing::closedPort());
  // An answer that lacks the printer still counts as an answer: tcp:stored is not in it, so the
  // saved 43×25 is passed over and the user is asked. With the server down that same entry is
  // used.
  struct Case {
    std::string name;
    std::string server, token, printer, sizeText;
    std::optional<std::string> typed;
    std::string source;  // empty: fails
    LabelSize size;
    std::string error;
    int asked;
  } cases[] = {
      {"argument",
       server.url(),
       "t",
       "tcp:known",
       "100x150",
       std::nullopt,
       "из параметра",
       {100, 150, 2},
       "",
       0},
      {"bad argument",
       server.url(),
       "t",
       "tcp:known",
       "abc",
       std::nullopt,
       "",
       {},
       "размер \"abc\" не понял: нужно ширина×высота в мм, например 58x40",
       0},
      {"server settings",
       server.url(),
       "t",
       "tcp:known",
       "",
       std::nullopt,
       "из настроек принтера в окне приложения",
       {100, 150, 3},
       "",
       0},
      {"server has none, stored ignored",
       server.url(),
       "t",
       "tcp:stored",
       "",
       "58x40",
       "введён вручную",
       {58, 40, 2},
       "",
       1},
      {"server down, stored",
       down,
       "t",
       "tcp:stored",
       "",
       std::nullopt,
       "из последних настроек (сервер недоступен)",
       {43, 25, 0},
       "",
       0},
      {"server down, nothing stored",
       down,
       "t",
       "tcp:other",
       "",
       "58,5 x 40",
       "введён вручную",
       {58.5, 40, 2},
       "",
       1},
      {"unpaired asks",
       server.url(),
       "",
       "tcp:known",
       "",
       "100x150",
       "введён вручную",
       {100, 150, 2},
       "",
       1},
      {"nothing typed",
       server.url(),
       "",
       "tcp:known",
       "",
       "  ",
       "",
       {},
       "размер не указан — не печатаю, чтобы не сбить подачу",
       1},
      {"end of input",
       server.url(),
       "",
       "tcp:known",
       "",
       std::nullopt,
       "",
       {},
       "размер не указан — не печатаю, чтобы не сбить подачу",
       1},
      {"typed nonsense",
       server.url(),
       "",
       "tcp:known",
       "",
       " 5 на 4 ",
       "",
       {},
       "размер \"5 на 4\" не понял — не печатаю",
       1},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.Server = c.server;
    cfg.setAuth(c.token, "");
    // tcp:known is saved as 20×20 but comes from the server as 100×150, so a size from the wrong
    // source shows. The unpaired cases ask the user even though this entry exists.
    cfg.Settings = {{"tcp:stored", {43, 25, 0}}, {"tcp:known", {20, 20, 1}}};
    Console console{c.typed};
    // One server serves all the cases, so only the growth of its list belongs to this one.
    size_t before = server.seen().size();
    auto got = testSize(cfg, c.printer, c.sizeText, console.reader());
    // Stays 0 where another source settled the size, and also for a bad argument, which fails
    // without a second chance at the console.
    EXPECT_EQ(console.asked, c.asked) << c.name;
    if (c.source.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->source, c.source) << c.name;
      EXPECT_EQ(got->size, c.size) << c.name;
    }
    // The server is asked only when paired and no size was given.
    bool asksServer = !c.token.empty() && c.sizeText.empty() && c.server == server.url();
    EXPECT_EQ(server.seen().size() - before, asksServer ? 1u : 0u) << c.name;
    if (asksServer) {
      EXPECT_EQ(server.seen().back().target, "/agent/settings");
      EXPECT_EQ(server.seen().back().body, "{}");
    }
  }
}

// A malformed answer must be handled like no answer: the saved 43×25 is used and nobody is asked.
// Taking the bad entry for an absent one would lead to the question instead, as for tcp:stored in
// the test above.
TEST(TestSize, AnAnswerOfAnotherShapeCountsAsFailed) {
  // In the last answer this sits under x, a key that would otherwise be ignored like dpi further
  // down, so its depth alone makes the answer fail.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  for (const std::string& answer : std::vector<std::string>{
           R"({"settings":{"tcp:known":{"w":100,"h":150},"tcp:stored":[1]}})",
           R"({"settings":{"tcp:stored":"58x40"}})",
           R"({"settings":{"tcp:stored":{"w":"100","h":150,"gap":2}}})",
           R"({"settings":{"tcp:stored":{"w":100,"h":true,"gap":2}}})",
           R"({"settings":{"tcp:stored":{"w":100,"h":150,"gap":{}}}})",
           R"({"settings":[]})",
           deep,
           R"({"settings":{"tcp:stored":{"w":100,"h":150,"gap":2,"x":)" + deep + "}}}",
       }) {
    HttpServer server([&](const Seen&) { return Reply::json(answer); });
    Config cfg;
    cfg.Server = server.url();
    cfg.setAuth("t", "");
    cfg.Settings = {{"tcp:stored", {43, 25, 0}}};
    Console console{std::nullopt};
    auto got = testSize(cfg, "tcp:stored", "", console.reader());
    ASSERT_TRUE(got) << answer << ": " << got.error().message();
    EXPECT_EQ(got->source, "из последних настроек (сервер недоступен)") << answer;
    EXPECT_EQ(got->size, (LabelSize{43, 25, 0})) << answer;
    EXPECT_EQ(console.asked, 0) << answer;
  }
  // Null sizes and other keys of an entry are no fault.
  HttpServer server([](const Seen&) {
    return Reply::json(R"({"settings":{"tcp:stored":{"w":100,"h":150,"gap":null,"dpi":"x"}}})");
  });
  // Nothing is saved here, so the size can only have come from the server.
  Config cfg;
  cfg.Server = server.url();
  cfg.setAuth("t", "");
  // The temporary Console lives to the end of this statement, long enough for the reader that
  // points to it.
  auto got = testSize(cfg, "tcp:stored", "", Console{}.reader());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source, "из настроек принтера в окне приложения");
  // A null gap reads as 0, which testLabel would print as 2 mm.
  EXPECT_EQ(got->size, (LabelSize{100, 150, 0}));
}

}  // namespace
}  // namespace dv
