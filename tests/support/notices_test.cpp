// Notices: the poll and its cursor, the balloon text, and the chat and notice
// threads on a clock of their own.
#include "support/notices.h"

#include "base/files.h"
#include "base/json.h"
#include "base/utf.h"
#include "channels_fixture.h"
#include "core/log.h"
#include "server/answer_limits.h"
#include "support/loops.h"

namespace dv {
namespace {

using testing::Reply;

// The number is the size of the whole batch and the notice is its first one, so the tail counts
// the others: 3 gives 2 more, 12 gives 11 more. Sizes 0 and 1 add no tail, and a first notice
// without text leaves the tail standing alone.
TEST(NoticeBody, Batches) {
  notice withText, empty;
  withText.Text = "Скидка на ленты";
  EXPECT_EQ(noticeBody(1, withText), "Скидка на ленты");
  EXPECT_EQ(noticeBody(0, withText), "Скидка на ленты");
  EXPECT_EQ(noticeBody(3, withText), "Скидка на ленты И ещё 2.");
  EXPECT_EQ(noticeBody(3, empty), "И ещё 2.");
  EXPECT_EQ(noticeBody(12, withText), "Скидка на ленты И ещё 11.");
}

using NoticesCheck = ChannelsTest;

TEST_F(NoticesCheck, CursorAndRequest) {
  // The first id is 2^53 + 1, which a double cannot hold, so the exact match below proves that ids
  // are read as integers. The bare 7 tests a wrong element in the middle of the list, and the last
  // object tests missing fields.
  on("/agent/notices",
     Reply::json(R"({"notices":[{"id":9007199254740993,"app":"x","title":"Т1","text":"а",)"
                 R"("link":"https://n/1","at":1},7,{"title":"Т2"}],"last":44})"));
  int64_t cursor = 40;
  auto r = noticesCheck(cfg, cursor);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 2u) << "an element that is not an object is skipped";
  EXPECT_EQ((*r)[0].ID, 9007199254740993);
  EXPECT_EQ((*r)[0].Title, "Т1");
  EXPECT_EQ((*r)[0].Link, "https://n/1");
  EXPECT_EQ((*r)[1].Title, "Т2");
  EXPECT_EQ(cursor, 44);
  // The cursor is also written to disk, so the caller's variable and the file move together from
  // 40 to 44.
  EXPECT_EQ(readFile(noticesPath()).value(), R"({"last":44})");
  auto sent = requests("/agent/notices");
  ASSERT_EQ(sent.size(), 1u);
  auto body = parseJson(sent[0].body).value();
  // The request carries the cursor as it stood before this poll. The 44 from the answer belongs to
  // the next one.
  EXPECT_EQ(body["after"], 40);
  EXPECT_EQ(body["utc_offset"], utcOffset());
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer agent-token-1");

  // An older cursor from the server does not move ours back.
  on("/agent/notices", Reply::json(R"({"notices":[],"last":3})"));
  r = noticesCheck(cfg, cursor);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(cursor, 44);
  EXPECT_EQ(loadNoticeSeen(), 44);

  // The server's own words become the error message, and the cursor stays at 44, so the next poll
  // asks again from the same place.
  on("/agent/notices", Reply::json(R"({"error":"занято"})", 500));
  r = noticesCheck(cfg, cursor);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "занято");
  EXPECT_EQ(cursor, 44);
}

// Only the first hundred become records; the cut is logged once a process.
TEST_F(NoticesCheck, TenThousandNoticesInOneAnswer) {
  std::string big = R"({"last":10000,"notices":[)";
  std::string text(10 * 1024, 'x');
  // Ids equal the index, which lets the test name the last record kept. Only the first notice has
  // a long text, which must arrive whole, and the titles carry escaped control characters.
  for (int i = 0; i < 10000; ++i)
    big += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"title":"t\u0007\n)" +
           std::to_string(i) + R"(","text":")" + (i == 0 ? text : "") + R"("})";
  big += "]}";
  on("/agent/notices", Reply::json(big));
  int64_t cursor = 0;
  auto r = noticesCheck(cfg, cursor);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->size(), kMaxNotices);
  EXPECT_EQ((*r)[0].Text.size(), text.size());
  EXPECT_EQ(r->back().ID, static_cast<int64_t>(kMaxNotices) - 1);
  // The cursor goes to the server's last, 10000, although only ids 0 to 99 became records, so the
  // notices that were cut are not asked for again.
  EXPECT_EQ(cursor, 10000);
  // The same oversized answer is cut a second time here, and the counts below must still be 1.
  ASSERT_TRUE(noticesCheck(cfg, cursor));
  EXPECT_EQ(logCount("ответ сервера: "), 1u);
  EXPECT_EQ(logCount("ответ сервера: в списке notices 10000 элементов, беру первые 100"), 1u);
}

// A clock whose sleeps pass at once and are recorded; the loop runs `polls` times.
class StepClock : public Clock {
 public:
  time_point now() override { return t_; }
  void sleep(duration d) override {
    // Records whole seconds, cutting off any fraction, while the clock itself moves on by the full
    // duration.
    sleeps.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    t_ += d;
  }
  // Never looks at the signal: the wait passes like a sleep and returns false, so nothing cuts a
  // loop's pause short and each pause is recorded in full.
  bool wait(Signal&, duration d) override {
    sleep(d);
    return false;
  }
  std::vector<int64_t> sleeps;

 private:
  time_point t_{};
};

// A std::function may be copied, so the count sits behind a shared_ptr and all copies draw on the
// same one. times(3) answers true three times and then false.
std::function<bool()> times(int n) {
  auto left = std::make_shared<int>(n);
  return [left] { return (*left)-- > 0; };
}

using Loops = ChannelsTest;

// Two reasons to stay silent are tried in turn: first a paired agent whose features lack both chat
// and notices, then both features with a config that has no token. The server has good answers
// ready, so a request made by mistake would show up in seen().
TEST_F(Loops, NothingAskedWithoutTheFeatureOrAToken) {
  on("/agent/chat", Reply::json(passJson()));
  on("/chat/state", Reply::json(R"({"ok":true,"unread":1,"last":5})"));
  on("/agent/notices", Reply::json(R"({"notices":[{"title":"a"}],"last":1})"));
  setFeatures({"backup"});
  StepClock chatClock, noticeClock;
  chatLoop(cfg, chatClock, times(3));
  noticeLoop(cfg, noticeClock, times(3));
  setFeatures({"chat", "notices"});
  Config unpaired;
  unpaired.Server = server.url();
  chatLoop(unpaired, chatClock, times(2));
  noticeLoop(unpaired, noticeClock, times(2));
  EXPECT_TRUE(server.seen().empty());
  // Each run begins with its own start delay, 15 s for chat and 20 s for notices, followed by 60 s
  // for each poll. times(3) gives one delay and three pauses, times(2) one delay and two pauses.
  // An idle loop keeps its pace and does not end early.
  EXPECT_EQ(chatClock.sleeps, (std::vector<int64_t>{15, 60, 60, 60, 15, 60, 60}));
  EXPECT_EQ(noticeClock.sleeps, (std::vector<int64_t>{20, 60, 60, 60, 20, 60, 60}));
}

TEST_F(Loops, ChatFailuresLoggedOncePerRun) {
  setFeatures({"chat"});
  std::vector<int> announced;
  // The hook captures a local by reference, and the hooks are shared by the whole process. They
  // are therefore reset before the test returns, or a later call would reach a dead vector.
  // Reading chatUnread here also checks that the count is updated before the hook is called.
  supportWindowHooks().chatReply = [&] { announced.push_back(chatUnread); };
  on("/agent/chat", Reply::json(R"({"error":"нет чата"})", 500));
  StepClock clock;
  chatLoop(cfg, clock, times(10));
  EXPECT_EQ(logCount("чат: нет чата"), 1u);

  // A success in between: the next failure is logged again; a new reply is handed over.
  onEach("/agent/chat", {Reply::json(passJson()), Reply::json(R"({"error":"нет чата"})", 500)});
  onEach("/chat/state", {Reply::json(R"({"ok":true,"unread":2,"last":7})"), Reply::json("", 500)});
  chatLoop(cfg, clock, times(4));
  supportWindowHooks() = SupportWindowHooks{};
  EXPECT_EQ(announced, std::vector<int>{2});
  // The failed state has an empty body, so the log line names the status instead of a server text.
  // A pass error that follows belongs to the same run of failures and adds no line.
  EXPECT_EQ(logCount("чат: чат ответил 500"), 1u);
  EXPECT_EQ(logCount("чат: нет чата"), 1u) << "the second run of failures starts with the state";
  EXPECT_EQ(loadChatSeen(), 7);
}

TEST_F(Loops, NoticeBatchHandedOverWithOneCleanLogLine) {
  setFeatures({"notices"});
  std::vector<std::pair<int64_t, std::string>> shown;
  // Called once for a batch, with its size and its first notice, so two notices give one entry in
  // `shown`.
  supportWindowHooks().noticeArrived = [&](int n, const notice& first) {
    shown.emplace_back(n, first.Title);
  };
  onEach("/agent/notices",
         {Reply::json(
              R"({"notices":[{"title":"Новое\nподделка 2026/01/01"},{"title":"b"}],"last":2})"),
          Reply::json(R"({"notices":[],"last":2})"), Reply::json("", 502), Reply::json("", 502)});
  StepClock clock;
  noticeLoop(cfg, clock, times(5));
  supportWindowHooks() = SupportWindowHooks{};
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, 2);
  EXPECT_EQ(shown[0].second, "Новое\nподделка 2026/01/01");
  // The line break in the title becomes a space in the log, so a server text cannot pass for a log
  // line of its own. The hook still gets the title unchanged.
  EXPECT_EQ(logCount("уведомления: 2 новых, первое «Новое подделка 2026/01/01»"), 1u);
  EXPECT_EQ(logCount("уведомления: HTTP 502"), 1u);
  auto sent = requests("/agent/notices");
  ASSERT_EQ(sent.size(), 5u);
  // The second poll sends the cursor from the first answer, which shows that the loop carries it
  // from one poll to the next.
  EXPECT_EQ(parseJson(sent[1].body).value()["after"], 2);
}

// Memory running out in a poll is one failed poll, logged; the thread goes on.
TEST_F(Loops, RunningOutOfMemoryIsAFailedPoll) {
  setFeatures({"notices"});
  int calls = 0;
  supportWindowHooks().noticeArrived = [&](int, const notice&) {
    // The hook stands in for a failing allocation: it throws on the first batch only. The second
    // call proves that the loop caught the exception and polled again.
    if (calls++ == 0) throw std::bad_alloc();
  };
  onEach("/agent/notices", {Reply::json(R"({"notices":[{"title":"a"}],"last":1})"),
                            Reply::json(R"({"notices":[{"title":"b"}],"last":2})")});
  StepClock clock;
  noticeLoop(cfg, clock, times(2));
  supportWindowHooks() = SupportWindowHooks{};
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(logCount("уведомления: не хватило памяти"), 1u);
}

// A server's long texts reach the log cut to a few hundred characters: the
// error of a failed poll and a notice's title alike (within the answer's
// own limit of a megabyte).
TEST_F(Loops, ServerTextsInLogLinesAreCut) {
  setFeatures({"notices"});
  supportWindowHooks().noticeArrived = [](int, const notice&) {};
  // 512 KiB is 524288 bytes, the total named in the cut text below, and it leaves each answer
  // under the megabyte limit. All characters are ASCII, so characters and bytes count the same.
  const std::string big(512 << 10, 't');
  onEach("/agent/notices", {Reply::json(R"({"error":")" + big + "\"}", 500),
                            Reply::json(R"({"notices":[{"title":")" + big + "\"}],\"last\":1}")});
  StepClock clock;
  noticeLoop(cfg, clock, times(2));
  supportWindowHooks() = SupportWindowHooks{};
  const std::string cut = std::string(kOutsideTextChars, 't') + "…[обрезано, всего 524288 байт]";
  EXPECT_EQ(logCount("уведомления: " + cut), 1u);
  EXPECT_EQ(logCount("уведомления: 1 новых, первое «" + cut + "»"), 1u);
  // Checks each line in the log, so a long text that slipped in through some other message would
  // fail here too.
  for (const std::string& line : log()) EXPECT_LT(line.size(), 1000u);
}

}  // namespace
}  // namespace dv
