// The chat pass, the chat service's state and send requests, the announced
// mark, against one loopback server that plays the agent server and the chat.
#include "support/chat.h"

#include <climits>

#include "base/files.h"
#include "base/secrets.h"
#include "channels_fixture.h"

namespace dv {
namespace {

using testing::Reply;

using ChatPass = ChannelsTest;

// Request counts here are running totals, since requests() filters everything the server has seen
// in this test: 1 after the first fetch, 2 after the forced one, 4 after the two polls at the end.
// Fetching a pass also sets chatNameState, to 2 for name_known false and 1 for true. SetUp puts it
// at 0, so neither value can be left over from another test.
TEST_F(ChatPass, CacheFreshnessAndExpiry) {
  on("/agent/chat", Reply::json(passJson(7200, false)));
  auto a = chatPassFor(cfg, false);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->Token, "chat-token-1");
  EXPECT_EQ(chatNameState.load(), 2);
  ASSERT_TRUE(chatPassFor(cfg, false));
  EXPECT_EQ(requests("/agent/chat").size(), 1u) << "a pass good for two hours is reused";
  ASSERT_TRUE(chatPassFor(cfg, true));
  EXPECT_EQ(requests("/agent/chat").size(), 2u) << "fresh always asks";
  auto sent = requests("/agent/chat")[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, "{}");
  EXPECT_EQ(sent.header("Authorization"), "Bearer agent-token-1");

  // Thirty minutes left is too little: every poll asks anew.
  dropChatPass();
  // Reuse needs more than 3600 seconds left. With 1800 left both calls go to the server, and the
  // total rises from 2 to 4.
  on("/agent/chat", Reply::json(passJson(1800, true)));
  ASSERT_TRUE(chatPassFor(cfg, false));
  ASSERT_TRUE(chatPassFor(cfg, false));
  EXPECT_EQ(requests("/agent/chat").size(), 4u);
  EXPECT_EQ(chatNameState.load(), 1);
}

// Whether a cached pass is reused, for the `expires` values a server can send:
// the smallest 64-bit number once made the pass good for ever.
TEST_F(ChatPass, ExpiresAtTheEdgesOfItsRange) {
  struct Case {
    std::string expires;
    bool reused;
  } cases[] = {
      {"-9223372036854775808", false},
      {"-1", false},
      {"0", false},
      {"9223372036854775807", true},
  };
  // The number is pasted in as raw digits and the closing brace is added in the loop, so both ends
  // of the 64-bit range reach the parser exactly as written in the table.
  const std::string head = R"({"url":")" + server.url() + R"(/page","token":"t-edge","api":")" +
                           server.url() + R"(/chat/","expires":)";
  for (const Case& c : cases) {
    on("/agent/chat", Reply::json(head + c.expires + "}"));
    // The forced fetch caches this case's pass whatever the previous case left behind. The count
    // is taken after it, so the unforced call that follows shows by itself whether the cache
    // answered.
    ASSERT_TRUE(chatPassFor(cfg, true)) << c.expires;
    size_t asked = requests("/agent/chat").size();
    ASSERT_TRUE(chatPassFor(cfg, false)) << c.expires;
    EXPECT_EQ(requests("/agent/chat").size() == asked, c.reused) << c.expires;
  }
  // The one-hour margin is exclusive: at 1700000000, an Expires of 1700003601 leaves 3601 seconds
  // and is good, while 1700003600 leaves exactly 3600 and is not. INT64_MIN is here because
  // subtracting the current time from it would overflow a signed 64-bit integer.
  chatPass p;
  p.Expires = INT64_MIN;
  EXPECT_FALSE(passGoodAt(p, 1700000000));
  p.Expires = 1700003601;
  EXPECT_TRUE(passGoodAt(p, 1700000000));
  p.Expires = 1700003600;
  EXPECT_FALSE(passGoodAt(p, 1700000000));
}

// A failed fetch must not disturb the cache. A good pass is cached first, the forced fetches then
// fail one after another, and the end of the test checks that the first pass still serves.
TEST_F(ChatPass, IncompleteOrFailedPasses) {
  on("/agent/chat", Reply::json(passJson()));
  ASSERT_TRUE(chatPassFor(cfg, false));
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  } cases[] = {
      {"no api", Reply::json(R"({"url":"https://c/","token":"t","expires":99999999999})"),
       "сервер не дал ссылку на чат"},
      {"empty token", Reply::json(R"({"url":"https://c/","token":"","api":"https://c/"})"),
       "сервер не дал ссылку на чат"},
      {"wrong types", Reply::json(R"({"url":1,"token":["t"],"api":{},"expires":"x"})"),
       "сервер не дал ссылку на чат"},
      {"server error", Reply::json(R"({"error":"чат выключен"})", 503), "чат выключен"},
      // A pass's body is never echoed: it may carry the chat token.
      {"HTML", Reply::json("<html>oops</html>"), "сервер ответил не JSON"},
      {"token, then not JSON", Reply::json(R"({"token":"chat-secret-7","url":)"),
       "сервер ответил не JSON"},
      // Sent in every chat request's header.
      {"token past 4 KiB",
       Reply::json(R"({"url":"https://c/","api":"https://c/","token":")" +
                   std::string(kMaxToken + 1, 'c') + "\"}"),
       "сервер дал слишком длинный ключ чата (больше 4096 байт)"},
      {"token of a megabyte",
       Reply::json(R"({"url":"https://c/","api":"https://c/","token":")" +
                   std::string(1 << 20, 'c') + "\"}"),
       "сервер ответил не JSON"},
  };
  // The fetch has to be forced: otherwise the good pass cached above would answer and the bad
  // reply would not be requested.
  for (Case& c : cases) {
    on("/agent/chat", c.reply);
    auto p = chatPassFor(cfg, true);
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().message(), c.error) << c.name;
  }
  // The good pass from before is still cached.
  size_t asked = requests("/agent/chat").size();
  // The route still holds the last bad reply, so a success with an unchanged request count can
  // come only from the cache.
  auto p = chatPassFor(cfg, false);
  ASSERT_TRUE(p);
  EXPECT_EQ(requests("/agent/chat").size(), asked);
}

using ChatCheckTest = ChannelsTest;

// chatCheck takes the announced mark by reference and moves it forward when it reports something
// new. That needs both unread messages and a `last` above the mark. The four queued replies are
// used up one per call, so the order of the calls below matters.
TEST_F(ChatCheckTest, StateAnnouncesANewerReplyOnce) {
  on("/agent/chat", Reply::json(passJson()));
  onEach("/chat/state", {Reply::json(R"({"ok":true,"unread":2,"last":10})"),
                         Reply::json(R"({"ok":true,"unread":2,"last":10})"),
                         Reply::json(R"({"ok":true,"unread":0,"last":12})"),
                         Reply::json(R"({"ok":true,"unread":3,"last":15})")});
  int64_t seen = 10;
  auto r = chatCheck(cfg, seen);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->isNew) << "the same mark as announced";
  EXPECT_EQ(chatUnread.load(), 2);
  EXPECT_FALSE(fileExists(chatSeenPath()));

  // Lowering the mark by hand makes the second reply, identical to the first, count as new: 10 is
  // above 9. The mark then becomes 10 and is written to disk.
  seen = 9;
  r = chatCheck(cfg, seen);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->isNew);
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(readFile(chatSeenPath()).value(), R"({"last":10})");

  // This reply has last 12 but nothing unread, so the mark stays at 10 and 12 is not recorded as
  // announced.
  r = chatCheck(cfg, seen);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->isNew) << "nothing unread";
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(chatUnread.load(), 0);

  // Three unread and last 15 against a mark of 10 is new again. loadChatSeen reads the file back,
  // which proves that the saved mark moved too and not just the variable.
  r = chatCheck(cfg, seen);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->isNew);
  EXPECT_EQ(loadChatSeen(), 15);

  auto states = requests("/chat/state");
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].method, "GET");
  EXPECT_EQ(states[0].header("X-Chat-Token"), "chat-token-1");
  EXPECT_EQ(states[0].header("User-Agent"), "Dorvanelle/0.8.0");
  EXPECT_EQ(states[0].header("Authorization"), "") << "the agent's token stays with its server";
  EXPECT_EQ(requests("/agent/chat").size(), 1u);
}

// After a failed state request the cached pass is not used again. The pass itself is good for two
// hours, so without the drop the request total would stay at 1 through all the cases.
TEST_F(ChatCheckTest, RefusalsDropThePass) {
  on("/agent/chat", Reply::json(passJson()));
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  } cases[] = {
      {"refused pass", Reply::json(R"({"ok":false,"unread":1,"last":3})"), "чат не принял пропуск"},
      {"other status", Reply::json(R"({"ok":true})", 502), "чат ответил 502"},
      {"wrong types", Reply::json(R"({"ok":true,"unread":"2","last":3})"), ""},
      {"not JSON", Reply::json("<html></html>"), ""},
  };
  size_t passes = 0;
  for (Case& c : cases) {
    on("/chat/state", c.reply);
    int64_t seen = 0;
    auto r = chatCheck(cfg, seen);
    ASSERT_FALSE(r) << c.name;
    // An empty error means that the case requires a failure but leaves its wording open.
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
    EXPECT_EQ(requests("/agent/chat").size(), ++passes) << c.name << ": a new pass each poll";
    // The refused pass came with last 3, yet the mark must not move on a failed check, or that
    // reply would later count as announced.
    EXPECT_EQ(seen, 0);
  }
}

// An unreadable mark counts as 0: an empty file, broken JSON, a string where a number belongs, an
// array, or no file at all.
TEST_F(ChatCheckTest, MarkFileReadings) {
  struct Case {
    const char* text;
    int64_t last;
  } cases[] = {{R"({"last":42})", 42}, {"", 0}, {"{", 0}, {R"({"last":"7"})", 0}, {"[]", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(writeFileAtomic(chatSeenPath(), c.text));
    EXPECT_EQ(loadChatSeen(), c.last) << c.text;
  }
  (void)removeFile(chatSeenPath());
  EXPECT_EQ(loadChatSeen(), 0);
  // A folder that cannot take the file: ignored, nothing thrown.
  setEnv("AppData", pathToUtf8(root() / "missing" / "deeper"));
  // Reading back 0 also shows that the path follows AppData at the time of the call. Had the mark
  // gone to the earlier folder, this would give 5.
  saveChatSeen(5);
  EXPECT_EQ(loadChatSeen(), 0);
}

using ChatSendTest = ChannelsTest;

TEST_F(ChatSendTest, SendAndItsRefusals) {
  on("/agent/chat", Reply::json(passJson()));
  on("/chat/send", Reply::json(R"({"ok":true})"));
  ASSERT_TRUE(chatSend(cfg, "Привет \"чат\""));
  auto sent = requests("/chat/send");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("X-Chat-Token"), "chat-token-1");
  EXPECT_EQ(sent[0].body, R"({"body":"Привет \"чат\""})");

  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  } cases[] = {
      {"refused", Reply::json(R"({"ok":false,"why":"слишком длинно"})"),
       "чат не принял сообщение: слишком длинно"},
      {"status", Reply::json(R"({"ok":true})", 500), "чат ответил 500"},
      {"HTML", Reply::json("<html/>"), "чат ответил 200"},
  };
  for (Case& c : cases) {
    // The reply set for /chat/send stays in place, so the retry meets the same refusal and the
    // error reaches the caller. The total must rise by exactly one: the first try uses the cached
    // pass, the second a newly fetched one.
    size_t passes = requests("/agent/chat").size();
    on("/chat/send", c.reply);
    auto r = chatSend(cfg, "x");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(requests("/agent/chat").size(), passes + 1)
        << c.name << ": retried with a fresh pass";
  }
}

// An empty url counts as a failure with its own text, while an error sent by the server is passed
// on word for word.
TEST_F(ChatSendTest, ProfilePage) {
  on("/agent/profile-link", Reply::json(R"({"url":"https://app/me"})"));
  EXPECT_EQ(profileURL(cfg).value(), "https://app/me");
  on("/agent/profile-link", Reply::json(R"({"url":""})"));
  EXPECT_EQ(profileURL(cfg).error().message(), "сервер не дал ссылку на «Мои данные»");
  on("/agent/profile-link", Reply::json(R"({"error":"нет"})", 500));
  EXPECT_EQ(profileURL(cfg).error().message(), "нет");
}

}  // namespace
}  // namespace dv
