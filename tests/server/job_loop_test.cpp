// The job loop and the job handler against a real server and a real printer on
// 127.0.0.1, with the real journal and history files; time is a fake clock,
// so back-off and the minute-long waits pass at once.
#include "server/job_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/encoding.h"
#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "core/history.h"
#include "core/journal.h"
#include "core/log.h"
#include "core/paths.h"
#include "loopback.h"
#include "self_process.h"
#include "server/answer_limits.h"
#include "server/features.h"
#include "server/handle.h"
#include "server/hooks.h"
#include "server/pairing.h"
#include "server/test_print.h"
#include "server/work.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::PrinterListener;
using testing::Reply;
using testing::Seen;
using namespace std::chrono_literals;

// Time here moves only when the code under test sleeps or waits, so the tests can check the exact
// lengths asked for. The fields have no lock: one thread at a time may use a clock.
class FakeClock final : public Clock {
 public:
  time_point now() override { return t_; }
  // The sleep is recorded and the time moved before onSleep runs, so a callback that looks at
  // sleeps.size() counts the sleep in progress: 3 means the third one.
  void sleep(duration d) override {
    sleeps.push_back(d);
    t_ += d;
    if (onSleep) onSleep();
  }
  // onWait runs before the signal is taken, so a callback can post the signal and end this very
  // wait. A wait ended that way leaves the time where it was; one that runs out moves it by the
  // whole limit. Either way the limit asked for is what waits records.
  bool wait(Signal& s, duration limit) override {
    waits.push_back(limit);
    if (onWait) onWait();
    if (s.take()) return true;
    t_ += limit;
    return false;
  }
  std::vector<duration> sleeps, waits;
  std::function<void()> onSleep, onWait;

 private:
  // Starts far from the zero time point, so a default time_point lies much more than a minute in
  // the past.
  time_point t_ = time_point() + std::chrono::hours(1000);
};

// Lets expected lists be written as plain seconds, fractions included, as in secs({5, 0.5}).
std::vector<Clock::duration> secs(std::initializer_list<double> list) {
  std::vector<Clock::duration> out;
  for (double s : list) out.push_back(fromSeconds(s));
  return out;
}

// Answers by path: the poll from a queue (the last answer repeats), results with 200.
struct ScriptedServer {
  // Guards polls and next, which connection threads use while the test thread may set the answers.
  // A test that changes result does so before its first request.
  std::mutex mu;
  std::vector<Reply> polls;
  size_t next = 0;
  Reply result = Reply::json("{}");
  // Declared last on purpose: the server starts its threads as it is built and joins them as it is
  // destroyed, so the members its script reads must be built before it and outlive it.
  HttpServer http{[this](const Seen& s) {
    std::lock_guard lock(mu);
    if (s.target == "/agent/poll") {
      // next goes on counting past the end and min holds the index at the last answer: with three
      // answers the fifth poll has next = 4 and gets polls.at(2). With no answers size() - 1 wraps
      // round and at(0) throws, so a test that polls has to set its answers first.
      Reply r = polls.at(std::min(next, polls.size() - 1));
      ++next;
      return r;
    }
    if (s.target.starts_with("/agent/jobs/")) return result;
    return Reply::json(R"({"error":"not found"})", 404);
  }};

  // The requests whose path starts with prefix, in the order they came. seen() hands out a copy,
  // so moving entries out of it leaves the server's own record whole.
  std::vector<Seen> to(std::string_view prefix) {
    std::vector<Seen> out;
    for (Seen& s : http.seen())
      if (s.target.starts_with(prefix)) out.push_back(std::move(s));
    return out;
  }
};

// The tests drive the loop by hand: start() once, then one pass() per poll, and afterwards they
// compare what the clock, the server, the log and the files have recorded.
class JobLoopTest : public ::testing::Test {
 protected:
  // AppData points to a directory named after the test, so that tests do not share their files.
  // Hooks, features and the pairing signal belong to the whole process, so whatever an earlier
  // test left in them is cleared here.
  void SetUp() override {
    setEnv("AppData",
           testing::tempDir(std::string("jobloop-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Lines can come from a thread other than the test's, as when a job is handled on its own
    // thread, hence the lock.
    setLogHookForTesting([this](const std::string& line) {
      std::lock_guard lock(logMu_);
      log_.push_back(line);
    });
    jobLoopHooks() = JobLoopHooks{};
    setFeatures({});
    // A post left over from before would end the first wait for a pairing at once, so the signal
    // is taken until it is empty.
    while (pairedSignal().take()) {
    }
    cfg.Server = server.http.url();
    cfg.setAuth("tok", "dev");
  }
  // The hooks hold references to the fixture and to locals of the test body, so they must not
  // outlive the test. The pause flag is cleared too, in case a test stopped half way.
  void TearDown() override {
    setLogHookForTesting(nullptr);
    jobLoopHooks() = JobLoopHooks{};
    workPaused = false;
  }

  // A copy made under the lock, so the caller can walk it while other threads go on logging.
  std::vector<std::string> log() {
    std::lock_guard lock(logMu_);
    return log_;
  }
  std::vector<std::string> logWith(std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& l : log())
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }
  // Replaces the answers but not the position in them, so it belongs before the first poll.
  void polls(std::vector<Reply> replies) {
    std::lock_guard lock(server.mu);
    server.polls = std::move(replies);
  }
  // A poll answer that carries one job. The data is passed raw and encoded here.
  Reply jobAnswer(std::string id, std::string printer, std::string data,
                  std::string format = "tspl") {
    Json job = {{"id", id},
                {"printer", printer},
                {"format", format},
                {"data", base64Encode(data)},
                {"attempt", 1}};
    return Reply::json(dumpJson(Json{{"job", job}}));
  }

  ScriptedServer server;
  Config cfg;
  FakeClock clock;
  std::mutex logMu_;
  std::vector<std::string> log_;
};

// Nothing listens on the port, so each pass fails to connect. The wait doubles from 1 s, reaches
// 64 s at the seventh failure and stays there.
TEST_F(JobLoopTest, BacksOffUpTo64SecondsWhileTheServerIsAway) {
  cfg.Server = "http://127.0.0.1:" + std::to_string(testing::closedPort());
  JobLoop loop(cfg, clock);
  loop.start();
  for (int i = 0; i < 9; ++i) loop.pass();
  EXPECT_EQ(clock.waits, secs({1, 2, 4, 8, 16, 32, 64, 64, 64}));
  auto lines = logWith("нет связи с сервером: ");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(lines[0].ends_with("(повтор через 1s)")) << lines[0];
  EXPECT_TRUE(lines[5].ends_with("(повтор через 32s)")) << lines[5];
  for (size_t i = 6; i < 9; ++i) EXPECT_TRUE(lines[i].ends_with("(повтор через 1m4s)")) << lines[i];
  // The logged error names the method and the full address of the request before the reason.
  EXPECT_NE(lines[0].find("POST " + cfg.Server + "/agent/poll: сервер недоступен"),
            std::string::npos)
      << lines[0];
}

// A 503 counts as a failed poll just as a missing server does, and the text of its error key is
// what gets logged. The fourth answer succeeds and adds no wait, so the fifth pass waits 1 s again
// instead of 8.
TEST_F(JobLoopTest, BackOffStartsAgainAfterASuccess) {
  Reply failure = Reply::json(R"({"error":"перегружен"})", 503);
  polls({failure, failure, failure, Reply::json("{}"), failure});
  JobLoop loop(cfg, clock);
  loop.start();
  for (int i = 0; i < 5; ++i) loop.pass();
  EXPECT_EQ(clock.waits, secs({1, 2, 4, 1}));
  EXPECT_EQ(logWith("нет связи с сервером: ").back(),
            "нет связи с сервером: перегружен (повтор через 1s)");
}

TEST_F(JobLoopTest, AWakeFromSleepEndsTheBackOffAndStartsItAgain) {
  cfg.Server = "http://127.0.0.1:" + std::to_string(testing::closedPort());
  (void)resumedSignal().take();
  // The computer wakes during the fourth wait (8 s).
  clock.onWait = [this] {
    if (clock.waits.size() == 4) systemResumed();
  };
  JobLoop loop(cfg, clock);
  loop.start();
  for (int i = 0; i < 6; ++i) loop.pass();
  // The fourth wait shows as 8 s because the limit asked for is recorded, though the signal ended
  // it at once. The two passes after it start again from 1 s.
  EXPECT_EQ(clock.waits, secs({1, 2, 4, 8, 1, 2}));
  EXPECT_EQ(logWith("компьютер проснулся: снова связываюсь с сервером").size(), 1u);
}

// Five ways to fail a poll: plain text, JSON cut short, an error status whose body gives no
// message, and two answers that are JSON but of the wrong shape. The last two are logged as not
// JSON as well, and each one doubles the wait.
TEST_F(JobLoopTest, BadAnswersBackOffWithTheirMessages) {
  polls({Reply::json("ok"), Reply::json(R"({"job": {"id")"),
         Reply::json("<html>Bad Gateway</html>", 502), Reply::json(R"({"job": "j1"})"),
         Reply::json(R"({"poll_every": "soon"})")});
  JobLoop loop(cfg, clock);
  loop.start();
  for (int i = 0; i < 5; ++i) loop.pass();
  EXPECT_EQ(
      logWith("нет связи с сервером: "),
      (std::vector<std::string>{
          "нет связи с сервером: сервер ответил не JSON: ok (повтор через 1s)",
          R"(нет связи с сервером: сервер ответил не JSON: {"job": {"id" (повтор через 2s))",
          "нет связи с сервером: HTTP 502 (повтор через 4s)",
          R"(нет связи с сервером: сервер ответил не JSON: {"job": "j1"} (повтор через 8s))",
          R"(нет связи с сервером: сервер ответил не JSON: {"poll_every": "soon"} (повтор через 16s))",
      }));
  // A bad answer, even a 502, does not cost the program its pairing.
  EXPECT_EQ(cfg.token(), "tok");
}

// Memory running out anywhere in a pass is one more failed poll: the loop
// backs off and goes on, where the exception used to end the process.
TEST_F(JobLoopTest, RunningOutOfMemoryBacksOff) {
  polls({Reply::json("{}"), Reply::json("{}")});
  int calls = 0;
  // The hook is called once in each of the two passes; the first call throws from the middle of
  // the pass, after which the second must run as usual.
  jobLoopHooks().confirmUpdate = [&](Config&) {
    if (calls++ == 0) throw std::bad_alloc();
  };
  JobLoop loop(cfg, clock);
  loop.start();
  loop.pass();
  EXPECT_EQ(logWith("опрос сервера: "),
            std::vector<std::string>{"опрос сервера: не хватило памяти (повтор через 1s)"});
  // backoff() is the length of the next wait, not of the last one: the failed pass has waited 1 s,
  // so 2 s comes next. The success below brings it back to 1 s.
  EXPECT_EQ(loop.backoff(), std::chrono::seconds(2));
  loop.pass();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(clock.waits, secs({1}));  // a back-off that a resume cuts short
  EXPECT_EQ(loop.backoff(), std::chrono::seconds(1));
}

// An answer whose structure would take gigabytes is refused like any bad
// answer; lists beyond their caps are cut and the cut logged once.
TEST_F(JobLoopTest, AnswersBeyondTheirBudgetsAreRefusedOrCut) {
  // The text is only a little over 8 MiB, but at three bytes for each further element it holds
  // some 2.8 million empty objects, which take far more memory once parsed.
  std::string empties = R"({"x":[{})";
  while (empties.size() < (8u << 20)) empties += ",{}";
  empties += "]}";
  Json many = Json::array();
  for (int i = 0; i < 500; ++i) many.push_back("f" + std::to_string(i));
  // The same long list is sent twice, so the test can tell that the cut is logged once and not
  // with each answer.
  Reply listed = Reply::json(dumpJson(Json{{"features", many}}));
  polls({Reply::json(empties), listed, listed});
  JobLoop loop(cfg, clock);
  loop.start();
  loop.pass();
  auto refused = logWith("нет связи с сервером: ");
  ASSERT_EQ(refused.size(), 1u);
  // Only the start is compared, and a failure prints 100 characters, because the refused answer
  // itself is megabytes long.
  EXPECT_TRUE(
      refused[0].starts_with(R"(нет связи с сервером: сервер ответил не JSON: {"x":[{},{})"))
      << refused[0].substr(0, 100);
  loop.pass();
  loop.pass();
  ASSERT_EQ(features()->size(), kMaxFeatures);
  // The first entries are the ones kept: with a cap of 64 the last of them is f63.
  EXPECT_EQ(features()->back(), "f" + std::to_string(kMaxFeatures - 1));
  EXPECT_EQ(
      logWith("ответ сервера: "),
      std::vector<std::string>{"ответ сервера: в списке features 500 элементов, беру первые 64"});
}

// Six answers give four sleeps: 5 and 0.5 are taken as they are, 0 and an absent key mean no
// sleep, -3 becomes 1 s and 1e300 is held to an hour.
TEST_F(JobLoopTest, PausesAsTheServerAsks) {
  polls({Reply::json(R"({"poll_every": 5})"), Reply::json(R"({"poll_every": 0.5})"),
         Reply::json(R"({"poll_every": 0})"), Reply::json(R"({"poll_every": -3})"),
         Reply::json(R"({"poll_every": 1e300})"), Reply::json("{}")});
  JobLoop loop(cfg, clock);
  loop.start();
  for (int i = 0; i < 6; ++i) loop.pass();
  EXPECT_EQ(clock.sleeps, secs({5, 0.5, 1, 3600}));
}

TEST_F(JobLoopTest, StandsStillWhilePaused) {
  polls({Reply::json("{}")});
  workPaused = true;
  // A paused pass sleeps a second at a time until the flag clears. Here only this callback clears
  // it, on the third sleep; without it pass() would not return.
  clock.onSleep = [&] {
    if (clock.sleeps.size() == 3) workPaused = false;
  };
  JobLoop loop(cfg, clock);
  loop.start();
  loop.pass();
  EXPECT_EQ(clock.sleeps, secs({1, 1, 1}));
  // The one poll goes out after the pause has ended, within the same pass.
  EXPECT_EQ(server.to("/agent/poll").size(), 1u);
}

TEST_F(JobLoopTest, DiscoversAtMostOnceAMinuteAndAfterEachJob) {
  int discoveries = 0;
  std::vector<PrinterInfo> firstList;
  // The hook receives the list of each discovery, so its calls count the discoveries. The first
  // list is kept to compare with the body of the first poll.
  jobLoopHooks().statusPrinters = [&](const std::vector<PrinterInfo>& list) {
    if (++discoveries == 1) firstList = list;
  };
  cfg.Network = std::vector<std::string>{"127.0.0.1:9"};
  // The 20 s pauses move the fake clock, so the first passes begin at 0, 20, 40, 60 and 80 s. The
  // job in the sixth answer goes to a closed port and cannot print, yet it still makes the next
  // pass discover again.
  Reply every20 = Reply::json(R"({"poll_every": 20})");
  polls({every20, every20, every20, every20, every20,
         jobAnswer("d1", "tcp:127.0.0.1:" + std::to_string(testing::closedPort()), "x"), every20});
  JobLoop loop(cfg, clock);
  loop.start();
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    loop.pass();
    seen.push_back(discoveries);
  }
  // Passes at 0, 20, 40, 60 s share one discovery; 80 s is past the minute;
  // the job of the sixth pass makes the seventh discover again.
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 1, 2, 2, 3}));
  Seen poll = server.to("/agent/poll").at(0);
  // The poll carries the list of the discovery (the machine's own printers may
  // change meanwhile: other tests add serial ports to the shared Wine session).
  EXPECT_EQ(poll.body, pollRequest(firstList));
  // The configured network printer stands last in the list, right before the version key, and is
  // named by its address without the tcp: prefix.
  EXPECT_NE(
      poll.body.find(R"({"id":"tcp:127.0.0.1:9","kind":"tcp","name":"127.0.0.1:9"}],"version")"),
      std::string::npos);
}

// A list replaces the old one whole, names the program does not know included. An absent key and
// null both leave it alone, while an empty list clears it.
TEST_F(JobLoopTest, FeaturesAreReplacedWholeAndKeptWhenAbsent) {
  polls({Reply::json(R"({"features": ["backup", "chat", "telepathy"]})"), Reply::json("{}"),
         Reply::json(R"({"features": null})"), Reply::json(R"({"features": []})")});
  JobLoop loop(cfg, clock);
  loop.start();
  loop.pass();
  auto first = features();
  EXPECT_EQ(*first, (FeatureList{"backup", "chat", "telepathy"}));
  EXPECT_TRUE(hasFeature("chat"));
  loop.pass();
  loop.pass();
  EXPECT_EQ(*features(), (FeatureList{"backup", "chat", "telepathy"}));
  loop.pass();
  EXPECT_TRUE(features()->empty());
  EXPECT_EQ(first->size(), 3u);  // a reader's copy is never changed under it
}

TEST_F(JobLoopTest, LabelSettingsAreStoredWhenTheyChange) {
  Reply a = Reply::json(R"({"settings": {"tcp:a": {"w": 58, "h": 40, "gap": 2, "dpi": 203}}})");
  Reply b = Reply::json(R"({"settings": {"tcp:a": {"w": 58, "h": 30, "gap": 2}}})");
  polls({a, a, b});
  JobLoop loop(cfg, clock);
  loop.start();
  loop.pass();
  // The config keeps width, height and gap; the dpi of the answer is not part of it.
  EXPECT_EQ(cfg.Settings, (std::map<std::string, LabelSize>{{"tcp:a", {58, 40, 2}}}));
  EXPECT_EQ(loadConfig().Settings, cfg.Settings);
  EXPECT_TRUE(fileExists(appDir() / "printer-settings.json"));

  // With the file removed, its return shows a write. The second answer equals the first and leaves
  // it missing; the third changes h from 40 to 30 and brings it back.
  ASSERT_TRUE(removeFile(configPath()));
  loop.pass();  // the same settings: config.json is not written
  EXPECT_FALSE(fileExists(configPath()));
  loop.pass();
  EXPECT_EQ(loadConfig().Settings, (std::map<std::string, LabelSize>{{"tcp:a", {58, 30, 2}}}));
}

TEST_F(JobLoopTest, RefusedTokenIsForgottenInMemoryOnly) {
  // The config is saved first so that the file holds the token. After the 401 the token and device
  // are empty in memory, while the file still has them.
  ASSERT_TRUE(cfg.save());
  setFeatures({"backup"});
  polls({Reply::json("", 401), Reply::json("{}")});
  std::vector<bool> unpaired;
  jobLoopHooks().statusUnpaired = [&](bool u) { unpaired.push_back(u); };
  JobLoop loop(cfg, clock);
  loop.start();
  loop.pass();
  EXPECT_EQ(cfg.token(), "");
  EXPECT_EQ(cfg.device(), "");
  EXPECT_EQ(loadConfig().Token, "tok");
  EXPECT_TRUE(features()->empty());
  EXPECT_EQ(logWith("сервер не узнал"),
            (std::vector<std::string>{
                "сервер не узнал программу: HTTP 401 — печатаю перетащенные файлы без привязки"}));
  EXPECT_TRUE(clock.sleeps.empty());  // no back-off: the next pass waits for a pairing

  // The window pairs during the second minute of waiting.
  clock.onWait = [&] {
    if (clock.waits.size() == 2) {
      cfg.setAuth("new", "dev-2");
      pairedSignal().post();
    }
  };
  loop.pass();
  EXPECT_EQ(clock.waits, secs({60, 60}));
  EXPECT_EQ(unpaired, (std::vector<bool>{true, false}));
  EXPECT_EQ(logWith("привязан из окна"),
            (std::vector<std::string>{"привязан из окна, устройство dev-2"}));
  // The pass that waited for the pairing goes on to poll, already with the new token.
  EXPECT_EQ(server.to("/agent/poll").back().header("Authorization"), "Bearer new");
}

// The token appears during the third wait without a signal, so that wait runs its full minute and
// the token is found afterwards. Each turn also discovers the printers, but the message about
// waiting is logged once.
TEST_F(JobLoopTest, WaitingForAPairingLooksEveryMinute) {
  cfg.setAuth("", "");
  int discoveries = 0;
  std::vector<PrinterInfo> firstList;
  jobLoopHooks().statusPrinters = [&](const std::vector<PrinterInfo>& list) {
    if (++discoveries == 1) firstList = list;
  };
  clock.onWait = [&] {
    if (clock.waits.size() == 3) cfg.setAuth("t", "d");  // set by another path, without a signal
  };
  auto before = clock.now();
  waitPairing(cfg, clock);
  EXPECT_EQ(clock.waits, secs({60, 60, 60}));
  EXPECT_EQ(clock.now() - before, 180s);
  EXPECT_EQ(discoveries, 3);
  EXPECT_EQ(logWith("не привязан: "),
            (std::vector<std::string>{
                "не привязан: печатаю перетащенные файлы, жду кода привязки в окне"}));
}

// The server hands out the same job twice, as it would if the first result had not reached it. The
// second pass must report it as printed without sending anything to the printer.
TEST_F(JobLoopTest, PrintsAJobOnceAndAnswersItsRepeatFromTheJournal) {
  PrinterListener printer(0x00);
  std::string data = testLabel("TEST", 58, 40, 2);
  polls({jobAnswer("j-1", printer.id(), data), jobAnswer("j-1", printer.id(), data)});
  std::vector<SystemTime> printed;
  jobLoopHooks().statusPrinted = [&](SystemTime t) { printed.push_back(t); };
  // The window's picture of the last label gets the very data that was sent.
  std::vector<std::pair<std::string, std::string>> sent;
  jobLoopHooks().labelSent = [&](std::string_view d, std::string_view f) {
    sent.emplace_back(d, f);
  };
  JobLoop loop(cfg, clock);
  loop.start();
  loop.pass();
  loop.pass();

  auto jobs = printer.waitJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], data + "\x1b!?");  // the data unchanged, then the status request
  EXPECT_TRUE(journalHas("j-1"));
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{data, "tspl"}}));
  auto results = server.to("/agent/jobs/");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].target, "/agent/jobs/j-1/result");
  EXPECT_EQ(results[0].body, R"({"printer_status":"ready","status":"printed"})");
  // The x in the raw string's delimiter is needed because the body contains a closing bracket
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(results[1].body,
            R"x({"printer_status":"already printed (journal)","status":"printed"})x");
  EXPECT_EQ(results[0].header("Authorization"), "Bearer tok");

  auto history = historyTail(10);
  // The repeat adds no line: the history holds one entry for each printing, not for each answer.
  ASSERT_EQ(history.size(), 1u);
  Json h = parseJson(history[0]).value();
  EXPECT_EQ(h["kind"], "job");
  EXPECT_EQ(h["type"], "tspl");
  EXPECT_EQ(h["printer"], printer.id());
  EXPECT_EQ(h["job"], "j-1");
  EXPECT_EQ(h["bytes"], data.size());
  EXPECT_EQ(h["ok"], true);
  EXPECT_EQ(h["printer_status"], "ready");
  EXPECT_EQ(
      logWith("задание j-1"),
      (std::vector<std::string>{"задание j-1 на " + printer.id() + ": отправлено " +
                                    std::to_string(data.size()) + " байт",
                                "задание j-1 (попытка 1) уже напечатано раньше — не повторяю"}));
}

TEST_F(JobLoopTest, PrintsJobDataInWrappedBase64) {
  PrinterListener printer(0x00);
  std::string data = testLabel("TEST", 58, 40, 2);
  while (data.size() % 3 != 1) data += ' ';  // the last group carries one byte: "=="
  std::string encoded = base64Encode(data);
  std::string wrapped;
  // Lines of 76 characters ended by CRLF, the last one shorter, so the decoder has to skip line
  // breaks anywhere in the data.
  for (size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  // An encoder that leaves the unused bits of the last character set.
  ASSERT_TRUE(wrapped.ends_with("==\r\n"));
  // The character before "==" carries two bits of data and four unused ones. A final line feed
  // encodes as "Cg=="; h has the same upper two bits and one unused bit set, so "Ch==" still gives
  // a line feed. This needs a last byte whose two low bits are 10, so a change to the label's text
  // or length can call for another letter.
  wrapped[wrapped.size() - 5] = 'h';
  handle(cfg, Job{"w-1", printer.id(), "tspl", wrapped, 1}, clock);
  auto jobs = printer.waitJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], data + "\x1b!?");
  EXPECT_EQ(server.to("/agent/jobs/w-1/result").at(0).body,
            R"({"printer_status":"ready","status":"printed"})");
}

TEST_F(JobLoopTest, TheJournalLineIsWrittenBeforeTheStatusRead) {
  // The printer looks at the journal when the status request arrives, before
  // it answers: an agent ended while it waits for the answer has the line.
  PrinterListener printer(0x04);
  // -1 means the status request never came, 0 that it came before the journal line, 1 that the
  // line was already there.
  std::atomic<int> inJournal{-1};
  printer.onBytes([&](const std::string& bytes) {
    if (bytes.ends_with("\x1b!?")) inJournal = journalHas("early-1") ? 1 : 0;
  });
  handle(cfg, Job{"early-1", printer.id(), "tspl", base64Encode("PRINT 1\r\n"), 1}, clock);
  EXPECT_EQ(inJournal, 1);
  // The history line and the report still carry the status the read gave.
  Json h = parseJson(historyTail(1).at(0)).value();
  EXPECT_EQ(h["printer_status"], "out of paper");
  // Being out of paper does not make the job a failed one: it is reported as printed, with the
  // status beside it.
  EXPECT_EQ(server.to("/agent/jobs/early-1/").at(0).body,
            R"({"printer_status":"out of paper","status":"printed"})");
}

TEST_F(JobLoopTest, FailedJobsAreReportedWithTheirErrors) {
  std::string closed = "tcp:127.0.0.1:" + std::to_string(testing::closedPort());
  struct Case {
    std::string name;
    Job job;
    std::string result;  // the exact body, or the start of it
    // False where the middle of the error text is not pinned down; then only the start and the end
    // of the body are compared.
    bool exact;
  } cases[] = {
      {"bad Base64",
       {"b1", "tcp:127.0.0.1:9", "tspl", "QQ=!", 1},
       R"({"error":"данные задания не в Base64","status":"failed"})",
       true},
      {"unknown kind",
       {"b2", "lpt:1", "zpl", "QQ==", 1},
       R"({"error":"агент не умеет печатать на \"lpt\"","printer_status":"","status":"failed"})",
       true},
      {"missing fields",
       {"b3", "", "", "", 0},
       R"({"error":"непонятный принтер \"\"","printer_status":"","status":"failed"})",
       true},
      {"printer not there", {"b4", closed, "zpl", "QQ==", 3}, R"({"error":")", false},
  };
  // A failed job leaves no picture of a label in the window.
  std::vector<std::string> sent;
  jobLoopHooks().labelSent = [&](std::string_view d, std::string_view f) {
    sent.push_back(std::string(d) + std::string(f));
  };
  for (const Case& c : cases) {
    handle(cfg, c.job, clock);
    Seen r = server.to("/agent/jobs/" + c.job.ID + "/").at(0);
    if (c.exact) {
      EXPECT_EQ(r.body, c.result) << c.name;
    } else {
      EXPECT_TRUE(r.body.starts_with(c.result) &&
                  r.body.ends_with(R"(","printer_status":"","status":"failed"})"))
          << c.name << ": " << r.body;
    }
    // A repeat of a job found in the journal is answered as already printed, so a failed job must
    // stay out of it to be tried again.
    EXPECT_FALSE(journalHas(c.job.ID)) << c.name;
  }
  // After each failure the hook is called with empty data and an empty format, which makes four
  // empty strings.
  EXPECT_EQ(sent, std::vector<std::string>(4, ""));
  auto history = historyTail(10);
  ASSERT_EQ(history.size(), 4u);
  Json bad = parseJson(history[0]).value();
  EXPECT_EQ(bad["ok"], false);
  // Data that could not be decoded has no size to record. The job for the closed port did decode,
  // from "QQ==" to one byte, so its line below has bytes = 1.
  EXPECT_FALSE(bad.contains("bytes"));
  EXPECT_EQ(bad["error"], "данные задания не в Base64");
  Json away = parseJson(history[3]).value();
  EXPECT_EQ(away["ok"], false);
  EXPECT_EQ(away["bytes"], 1);
  EXPECT_EQ(away["printer"], closed);
  EXPECT_EQ(logWith("задание b1").at(0),
            "задание b1 на tcp:127.0.0.1:9: ОШИБКА данные задания не в Base64");
}

// Besides the dots, which also count when percent-encoded, an empty id and ids with a space, a
// slash or a backslash are refused. Each leaves only a log line: no print, no history, no report.
TEST_F(JobLoopTest, AJobWithoutAUsableIdIsNeitherPrintedNorReported) {
  PrinterListener printer;
  // "." and ".." would turn the result path into another one (/agent/result).
  const std::vector<std::string> ids = {"", "a b", "x/y", ".", "..", "%2e%2E", "x\\y"};
  for (const std::string& id : ids) handle(cfg, Job{id, printer.id(), "zpl", "QQ==", 1}, clock);
  EXPECT_TRUE(server.to("/agent/jobs/").empty());
  EXPECT_TRUE(printer.jobs().empty());
  EXPECT_TRUE(historyTail(10).empty());
  EXPECT_EQ(logWith("задание без понятного номера").size(), ids.size());
  // Only one or two dots on their own are refused; a longer run or a name that begins with a dot
  // is an ordinary id.
  EXPECT_TRUE(usableJobId("..."));
  EXPECT_TRUE(usableJobId(".a"));
}

TEST_F(JobLoopTest, TheResultIsTriedFiveTimes) {
  server.result = Reply::json(R"({"error":"занято"})", 500);
  EXPECT_FALSE(report(cfg, "r1", {"printed", "ready", std::nullopt}, clock));
  // The pause grows by 2 s with each attempt and also follows the fifth and last one, so five
  // attempts make five sleeps.
  EXPECT_EQ(clock.sleeps, secs({2, 4, 6, 8, 10}));
  EXPECT_EQ(server.to("/agent/jobs/r1/result").size(), 5u);
  EXPECT_EQ(logWith("не смог сообщить").size(), 5u);
  EXPECT_EQ(logWith("не смог сообщить").at(0), "не смог сообщить итог задания r1: занято");

  int calls = 0;
  // Refuses twice and accepts the third attempt, so the pauses stop after 2 and 4 s and report()
  // returns true.
  HttpServer flaky(
      [&](const Seen&) { return ++calls < 3 ? Reply::json("", 502) : Reply::json("{}"); });
  cfg.Server = flaky.url();
  clock.sleeps.clear();
  EXPECT_TRUE(report(cfg, "r2", {"printed", "ready", std::nullopt}, clock));
  EXPECT_EQ(clock.sleeps, secs({2, 4}));
}

TEST_F(JobLoopTest, PauseWaitsForTheJobInHandToBeReported) {
  PrinterListener printer;
  std::atomic<bool> reportArrived{false};
  // Sleeps in real time, as the fake clock does not reach the server's threads. The flag is set
  // before the answer goes out, so it is true by the time the agent has its reply.
  HttpServer slow([&](const Seen& s) {
    if (s.target.starts_with("/agent/jobs/")) {
      std::this_thread::sleep_for(
          300ms);  // the report is still on its way when the pause is asked for
      reportArrived = true;
    }
    return Reply::json("{}");
  });
  cfg.Server = slow.url();
  std::thread job([&] { handle(cfg, Job{"p1", printer.id(), "zpl", "QQ==", 1}, clock); });
  // Returns once the printer's connection has ended: the job is then printed but its report still
  // has to get through the slow server, which is the moment the pause has to handle.
  printer.waitJobs(1);
  pauseWork();
  // These checks come before join() on purpose: they hold only if pauseWork() itself waited for
  // the report, the journal and the history.
  EXPECT_TRUE(reportArrived);
  EXPECT_TRUE(journalHas("p1"));
  EXPECT_EQ(historyTail(10).size(), 1u);
  EXPECT_TRUE(workPaused);
  resumeWork();
  EXPECT_FALSE(workPaused);
  job.join();
}

// start() alone launches the update and backup loops, here replaced by flags, and its first log
// line names the version, the server and the device.
TEST_F(JobLoopTest, StartSaysWhoItIs) {
  bool update = false, backup = false;
  jobLoopHooks().startUpdateLoop = [&](Config&) { update = true; };
  jobLoopHooks().startBackupLoop = [&](Config&) { backup = true; };
  JobLoop loop(cfg, clock);
  loop.start();
  EXPECT_TRUE(update && backup);
  EXPECT_EQ(log().at(0), "помощник 0.8.0, сервер " + cfg.Server + ", устройство dev");
}

}  // namespace
}  // namespace dv
