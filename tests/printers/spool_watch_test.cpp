// The hand-over and the job watch against a scripted print queue: each look at
// the job answers the next state of a script, and the clock moves only when
// the watch sleeps, so the 45 s limit passes without waiting.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "pieces.h"
#include "printers/spool.h"

namespace dv {
namespace {

using namespace std::chrono_literals;
namespace js = jobStatus;

// A successful look that finds the job, with its status bits and the queue's own text.
Result<SpoolJob> inQueue(uint32_t bits, std::string text = "") {
  return SpoolJob{true, bits, std::move(text)};
}
// A default SpoolJob means the look succeeded and the job is no longer in the queue. This differs
// from queryFails, where nothing is known about the job: the watch may take the first for printed,
// but never the second.
Result<SpoolJob> left() { return SpoolJob{}; }
Result<SpoolJob> queryFails(std::string text) { return fail(Error(std::move(text))); }

// Plays the print queue for both waitSpoolJob and sendSpool. The public fields set before the call
// are the script and the answers; the others record what the code under test did, in what order
// and after how many looks.
class ScriptedQueue : public SpoolQueue {
 public:
  std::vector<Result<SpoolJob>> script;  // the last state stays
  std::string event;                     // what the event lookup finds
  // The job number handed out here is the one getJob and deleteJob insist on, so a test that
  // changes it must change those checks too.
  Result<uint32_t> docResult = 7u;
  Result<size_t> writeResult = static_cast<size_t>(-1);  // -1: everything given

  std::vector<std::string> calls;  // in order: start, write, end, get, delete, event
  size_t looks = 0;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<size_t> deletedAtLook;
  std::string eventQueue;
  size_t eventSize = 0;
  SystemTime eventStarted{};

  Result<uint32_t> startDoc() override {
    calls.push_back("start");
    return docResult;
  }
  Result<size_t> write(std::string_view data) override {
    calls.push_back("write");
    // The marker is replaced by the size of the piece at hand, so a document of several pieces is
    // accepted in full at each write.
    if (writeResult && *writeResult == static_cast<size_t>(-1)) return data.size();
    return writeResult;
  }
  void endDoc() override { calls.push_back("end"); }
  Result<SpoolJob> getJob(uint32_t job) override {
    EXPECT_EQ(job, 7u);
    // Looks in a row are recorded as one "get", so the expected lists do not depend on how many
    // polls a case takes. A "get" after a "delete" is recorded anew, which shows that the watch
    // went on looking.
    if (calls.empty() || calls.back() != "get") calls.push_back("get");
    // Once the script is used up, its last entry is repeated. The script needs at least one entry:
    // with none, size() - 1 wraps round and at() throws.
    size_t i = looks < script.size() ? looks : script.size() - 1;
    ++looks;
    return script.at(i);
  }
  void deleteJob(uint32_t job) override {
    EXPECT_EQ(job, 7u);
    calls.push_back("delete");
    // Stores the number of looks made so far, so 1 means the delete came right after the first
    // look.
    deletedAtLook.push_back(looks);
  }
  std::string failedEvent(std::string_view queue, size_t size, SystemTime started) override {
    calls.push_back("event");
    eventQueue = queue;
    eventSize = size;
    eventStarted = started;
    return event;
  }
  Clock::time_point now() override { return clock; }
  void sleep(std::chrono::milliseconds d) override {
    sleeps.push_back(d);
    // Time passes only here. A watch that polled without sleeping would never reach its limit.
    clock += d;
  }

  Clock::time_point clock{};
};

// Collects log lines while it is in scope. The hook holds a pointer to this object, so the
// destructor has to remove it before the vector goes away.
class LogLines {
 public:
  LogLines() {
    setLogHookForTesting([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { setLogHookForTesting(nullptr); }
  std::vector<std::string> lines;
};

// A fixed start, so that the time passed to the event lookup can be compared exactly.
const SystemTime kStarted = SystemTime(std::chrono::seconds(1773480410));

// The job number matches docResult, and 1234 is the size that the event lookup should receive.
Result<std::string> watch(ScriptedQueue& q, std::chrono::milliseconds limit = kSpoolLimit) {
  return waitSpoolJob(q, "Label Printer", 7, 1234, kStarted, limit);
}

struct Outcome {
  const char* name;
  std::vector<Result<SpoolJob>> script;
  std::string event;
  std::string error;  // empty: printed
  // The expected calls with repeated looks merged: {"get", "delete", "get"} is a job seen,
  // deleted, then watched further.
  std::vector<std::string> calls;
  std::vector<size_t> deletedAtLook;
};

// One row for each way a watched job can end. Error bits outweigh Printed, and Printed outweighs
// Deleting. When the job leaves without a clear result, the event lookup decides, and an event
// found there makes it a failure.
TEST(SpoolWatch, OutcomesOfScriptedQueues) {
  // A problem state is deleted at every look that does not yet show Deleting, and the error comes
  // only after the job has left, worded from the last state seen. For BlockedDevq seen twice that
  // gives deletes at looks 1 and 2. PaperOut is no such problem: the job stays in the queue. A
  // failing query ends the watch at once, with a delete.
  const std::vector<Outcome> cases = {
      {"printed at once", {inQueue(js::Printed)}, "", "", {"get"}, {}},
      {"complete at once", {inQueue(js::Complete)}, "", "", {"get"}, {}},
      {"printed after a while",
       {inQueue(0), inQueue(0), inQueue(js::Printed | js::Deleting)},
       "",
       "",
       {"get"},
       {}},
      {"error and offline: deleted at once, reported after it left",
       {inQueue(js::Error | js::Offline), left()},
       "",
       "очередь Windows: ошибка, принтер не в сети",
       {"get", "delete", "get"},
       {1}},
      {"the report names the last state seen; no second delete while deleting",
       {inQueue(js::Error | js::Offline), inQueue(js::Error | js::Offline | js::Deleting), left()},
       "",
       "очередь Windows: ошибка, принтер не в сети, удаляется",
       {"get", "delete", "get"},
       {1}},
      {"the queue's own words follow",
       {inQueue(js::Error | js::Offline, "Нет связи с принтером"), left()},
       "",
       "очередь Windows: ошибка, принтер не в сети, Нет связи с принтером",
       {"get", "delete", "get"},
       {1}},
      {"a problem is deleted again while it stays",
       {inQueue(js::BlockedDevq), inQueue(js::BlockedDevq), left()},
       "",
       "очередь Windows: очередь заблокирована драйвером",
       {"get", "delete", "get", "delete", "get"},
       {1, 2}},
      {"a problem already being deleted is not deleted again",
       {inQueue(js::Error | js::Deleting), left()},
       "",
       "очередь Windows: ошибка, удаляется",
       {"get"},
       {}},
      {"printed with an error is a problem",
       {inQueue(js::Printed | js::Error), left()},
       "",
       "очередь Windows: ошибка",
       {"get", "delete", "get"},
       {1}},
      {"deleting without printed",
       {inQueue(0), inQueue(js::Deleting), left()},
       "",
       "задание удалено из очереди Windows, не напечатав",
       {"get", "event"},
       {}},
      {"deleted without printed",
       {inQueue(js::Deleted), left()},
       "",
       "задание удалено из очереди Windows, не напечатав",
       {"get", "event"},
       {}},
      {"vanished with no sign: printed after the event lookup",
       {inQueue(0), left()},
       "",
       "",
       {"get", "event"},
       {}},
      {"never seen: printed after the event lookup", {left()}, "", "", {"get", "event"}, {}},
      {"vanished with a failure event",
       {inQueue(0), inQueue(js::Deleting), left()},
       "событие 372, ошибка 0x1F, до принтера дошло 0 из 1234 байт",
       "очередь Windows не напечатала задание: событие 372, ошибка 0x1F, до принтера дошло 0 из "
       "1234 байт",
       {"get", "event"},
       {}},
      {"a query that fails: the job is taken back",
       {queryFails("Неверный дескриптор")},
       "",
       "очередь Windows не говорит о задании 7: Неверный дескриптор",
       {"get", "delete"},
       {1}},
      {"a query that fails later",
       {inQueue(js::PaperOut), inQueue(js::PaperOut), queryFails("Отказано в доступе")},
       "",
       "очередь Windows не говорит о задании 7: Отказано в доступе",
       {"get", "delete"},
       {3}},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQueue q;
    q.script = c.script;
    q.event = c.event;
    auto r = watch(q);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, "spooler: printed");
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().message(), c.error);
    }
    // The order matters as much as the result: a missing "event" would mean that a vanished job
    // was taken for printed without a lookup.
    EXPECT_EQ(q.calls, c.calls);
    EXPECT_EQ(q.deletedAtLook, c.deletedAtLook);
    // The poll interval is fixed at 20 ms, also after a delete.
    for (auto d : q.sleeps) EXPECT_EQ(d, 20ms);
  }
}

// The job is gone at the first look, the shortest way to the event lookup. The three values must
// arrive unchanged, because the matcher picks the event by queue, size and start time.
TEST(SpoolWatch, EventLookupGetsQueueSizeAndStart) {
  ScriptedQueue q;
  q.script = {left()};
  ASSERT_TRUE(watch(q));
  EXPECT_EQ(q.eventQueue, "Label Printer");
  EXPECT_EQ(q.eventSize, 1234u);
  EXPECT_EQ(q.eventStarted, kStarted);
}

// Lack of paper can be cured by a person, so the job is left alone until the limit, unlike an
// error state that is deleted at the first look.
TEST(SpoolWatch, PaperOutStaysUntilTheLimitThenIsDeleted) {
  ScriptedQueue q;
  q.script = {inQueue(0), inQueue(js::PaperOut)};
  LogLines log;
  auto r = watch(q);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "задание 7 стоит в очереди Windows дольше 45 с (нет бумаги) — снято");
  // Deleted once, after the last look, when the limit had passed.
  EXPECT_EQ(q.deletedAtLook, std::vector<size_t>{q.looks});
  // The limit has to be exceeded, not just reached: 45 s is 2250 polls of 20 ms, so the watch
  // gives up one poll later, at 45.02 s.
  auto waited = q.clock - SpoolQueue::Clock::time_point{};
  EXPECT_GT(waited, 45s);
  EXPECT_LE(waited, 45s + 20ms);
  EXPECT_EQ(q.calls.back(), "delete");
  // One line when paper ran out, none for the unchanged polls after it.
  EXPECT_EQ(log.lines, std::vector<std::string>{"очередь Windows, задание 7: нет бумаги (0x40)"});
}

// The limit is shown in whole seconds, rounded down: 2500 ms reads as 2. The state names follow
// the table's order, not the order in which the bits are written here, and the queue's own text
// comes last.
TEST(SpoolWatch, LimitMessageShowsTheLastStateAndWholeSeconds) {
  ScriptedQueue q;
  q.script = {inQueue(js::Paused | js::UserIntervention, "Ожидание")};
  auto r = watch(q, 2500ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "задание 7 стоит в очереди Windows дольше 2 с (принтер ждёт человека, задание на "
            "паузе, Ожидание) — снято");
}

// Seven looks give four lines. The initial zero state is not logged, nor are repeats; a new text
// under the same bits is. Bits without a name are logged as a number, which is why 0x8 and the
// final Printed state read "статус".
TEST(SpoolWatch, LogsEachChangeOfBitsOrText) {
  ScriptedQueue q;
  q.script = {inQueue(0),
              inQueue(0),
              inQueue(js::PaperOut),
              inQueue(js::PaperOut),
              inQueue(js::PaperOut, "Замените рулон"),
              inQueue(0x0008),
              inQueue(js::Printed)};
  LogLines log;
  ASSERT_TRUE(watch(q));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "очередь Windows, задание 7: нет бумаги (0x40)",
                           "очередь Windows, задание 7: нет бумаги, Замените рулон (0x40)",
                           "очередь Windows, задание 7: статус 0x8 (0x8)",
                           "очередь Windows, задание 7: статус 0x80 (0x80)",
                       }));
}

// The number is a fallback for when there is neither a named bit nor a text: 0x1080 has only
// unnamed bits and is shown as such, while in 0xFFFF the unnamed bits are dropped because others
// have names. Zero with a text gives the text alone.
TEST(SpoolWatch, DescribesBitsInTableOrder) {
  struct Case {
    uint32_t bits;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {0, "", "статус 0x0"},
      {0x1080, "", "статус 0x1080"},
      {0, "Печать", "Печать"},
      {0xFFFF, "",
       "ошибка, принтер не в сети, нет бумаги, принтер ждёт человека, очередь заблокирована "
       "драйвером, задание на паузе, удаляется, удалено"},
      {js::Deleted | js::Error, "Сбой", "ошибка, удалено, Сбой"},
      {js::Paused | js::PaperOut, "", "нет бумаги, задание на паузе"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeJob(c.bits, c.text), c.want) << c.bits;
}

// The doc and written fields are the queue's scripted answers to startDoc and write; later steps
// are reached only if these succeed.
struct HandOver {
  const char* name;
  std::string data;
  Result<uint32_t> doc;
  Result<size_t> written;
  std::string error;  // empty: printed
  std::vector<std::string> calls;
};

// A failed or short write deletes the job while the document is still open, and only then ends it,
// so a cut label is not released for printing. No look follows, since there is nothing left to
// watch. Empty data succeeds without touching the queue at all.
TEST(SpoolHandOver, DocumentWriteAndWatch) {
  const std::vector<HandOver> cases = {
      {"whole write, then the watch",
       "SIZE 58 mm, 40 mm\r\nPRINT 1\r\n",
       7u,
       static_cast<size_t>(-1),
       "",
       {"start", "write", "end", "get"}},
      {"queue refuses the document",
       "PRINT 1\r\n",
       fail(Error("Отказано в доступе")),
       static_cast<size_t>(-1),
       "очередь не приняла задание: Отказано в доступе",
       {"start"}},
      {"write fails: the job is deleted before the document ends",
       "PRINT 1\r\n",
       7u,
       fail(Error("Устройство не готово")),
       "запись в очередь: Устройство не готово",
       {"start", "write", "delete", "end"}},
      {"short write: the job is deleted",
       "0123456789",
       7u,
       static_cast<size_t>(3),
       "запись в очередь: принято 3 из 10 байт",
       {"start", "write", "delete", "end"}},
      {"nothing written",
       "0123456789",
       7u,
       static_cast<size_t>(0),
       "запись в очередь: принято 0 из 10 байт",
       {"start", "write", "delete", "end"}},
      {"empty data: no document", "", 7u, static_cast<size_t>(-1), "", {}},
  };
  for (const HandOver& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQueue q;
    // The job is printed at the first look, so a successful hand-over adds exactly one "get" and
    // no event lookup.
    q.script = {inQueue(js::Printed)};
    q.docResult = c.doc;
    q.writeResult = c.written;
    auto r = sendSpool(q, "Label Printer", c.data, kStarted);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, "spooler: printed");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
    EXPECT_EQ(q.calls, c.calls);
  }
}

// Data made as it goes: one write a piece. Data that stops ends the
// document with the labels written, watched by their bytes; when none was
// written the job is taken back. Either way the answer is the data's error.
TEST(SpoolHandOver, DataMadeAsItGoes) {
  const Error stop("страница 3 PDF не нарисовалась");
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool stops;
    std::vector<std::string> calls;
    // The size that the event lookup should be given; zero where no lookup takes place and there
    // is nothing to compare.
    size_t watched;
  } cases[] = {
      {"whole", {"0123", "456789"}, false, {"start", "write", "write", "end", "get"}, 10},
      {"stops after two", {"0123", "456789"}, true, {"start", "write", "write", "end", "get"}, 10},
      {"stops before any", {}, true, {"start", "delete", "end"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces that stop announce 1000 bytes more than they deliver. The second row therefore
    // announces 1010 while 10 are written, and the 10 expected shows that the watch counts bytes
    // written, not the announced size.
    testing::Pieces data(c.pieces, c.stops ? std::optional(stop) : std::nullopt);
    ScriptedQueue q;
    // The job has left by the first look, so a watched document passes through the event lookup,
    // where its size can be read.
    q.script = {left()};
    auto r = sendSpool(q, "Label Printer", data, kStarted);
    if (c.stops) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), stop.message());
    } else {
      ASSERT_TRUE(r) << r.error().message();
    }
    std::vector<std::string> calls = q.calls;
    // That lookup is a by-product of the script, so it is dropped before the calls are compared.
    std::erase(calls, "event");
    EXPECT_EQ(calls, c.calls);
    if (c.watched) EXPECT_EQ(q.eventSize, c.watched);
  }
}

// Uses the public hand-over rather than the watch helper, to check what sendSpool itself passes
// on: first the limit, then the size and start.
TEST(SpoolHandOver, WatchesWithTheFullLimitAndTheBytesSent) {
  ScriptedQueue q;
  q.script = {inQueue(js::PaperOut)};
  auto r = sendSpool(q, "Label Printer", std::string(300, 'x'), kStarted);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "задание 7 стоит в очереди Windows дольше 45 с (нет бумаги) — снято");

  // A second queue is needed because the first ends at the limit and never reaches the event
  // lookup, the place where the size and start can be seen.
  ScriptedQueue gone;
  gone.script = {left()};
  ASSERT_TRUE(sendSpool(gone, "Label Printer", std::string(300, 'x'), kStarted));
  EXPECT_EQ(gone.eventSize, 300u);
  EXPECT_EQ(gone.eventStarted, kStarted);
}

}  // namespace
}  // namespace dv

namespace dv {
namespace {

// Only bit 0x2 decides. 0x3 contains it and gives XPS_PASS; 0xFFFFFFFD has every bit except it and
// stays RAW. Unreadable attributes count as zero and so fall back to RAW.
TEST(SpoolDocument, DataTypeFollowsTheDriver) {
  struct Case {
    uint32_t attributes;
    std::wstring_view type;
  } cases[] = {
      {0, L"RAW"},         // a classic driver, or attributes that could not be read
      {0x1, L"RAW"},       // package-aware, still a v3 driver
      {0x2, L"XPS_PASS"},  // an XPS (v4) driver
      {0x3, L"XPS_PASS"}, {0xFFFFFFFD, L"RAW"},  // every other bit
  };
  for (const Case& c : cases) EXPECT_EQ(docDataType(c.attributes), c.type) << c.attributes;
}

}  // namespace
}  // namespace dv
