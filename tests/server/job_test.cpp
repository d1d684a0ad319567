// The poll and result bodies, the reading of poll answers, and the loop's
// small pieces of arithmetic.
#include "server/job.h"

#include <gtest/gtest.h>

#include "server/answer_limits.h"
#include "server/job_loop.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

// An empty printer list is sent as null, not as []. The bodies are compared as text, so key order
// and escaping count: Cyrillic stays as it is and quotes get a backslash.
TEST(PollBody, ListsThePrintersOrNull) {
  EXPECT_EQ(pollRequest({}),
            R"({"app":"dorvanelle","platform":"windows-amd64","printers":null,"version":"0.8.0"})");
  EXPECT_EQ(
      pollRequest(
          {{"tcp:10.0.0.5", "tcp", "10.0.0.5"}, {"spool:Очередь \"1\"", "spool", "Очередь \"1\""}}),
      R"({"app":"dorvanelle","platform":"windows-amd64","printers":[)"
      R"({"id":"tcp:10.0.0.5","kind":"tcp","name":"10.0.0.5"},)"
      R"({"id":"spool:Очередь \"1\"","kind":"spool","name":"Очередь \"1\""}],"version":"0.8.0"})");
}

// A field that is not set leaves its key out, while one set to an empty string is still written.
// The two failed results show the difference in printer_status.
TEST(ResultBody, KeysInAscendingOrder) {
  EXPECT_EQ(resultRequest({"printed", "ready", std::nullopt}),
            R"({"printer_status":"ready","status":"printed"})");
  EXPECT_EQ(resultRequest({"printed", "already printed (journal)", std::nullopt}),
            R"x({"printer_status":"already printed (journal)","status":"printed"})x");
  EXPECT_EQ(resultRequest({"failed", std::nullopt, "данные задания не в Base64"}),
            R"({"error":"данные задания не в Base64","status":"failed"})");
  EXPECT_EQ(resultRequest({"failed", "", "нет связи"}),
            R"({"error":"нет связи","printer_status":"","status":"failed"})");
}

// The key is spelled "Job" here and "job" in the tests below, and both must be read. Keys the
// program does not know are passed over, inside the job as well as at the top.
TEST(PollAnswer, ReadsEveryKey) {
  auto a = parsePollAnswer(R"({
    "Job": {"id": "j1", "printer": "tcp:p", "format": "tspl", "data": "QQ==", "attempt": 2, "extra": 1},
    "poll_every": 0.5,
    "settings": {"tcp:p": {"w": 58, "h": 40, "gap": 3, "dpi": 300, "flip": true, "protocol": "zpl", "updated": 7}},
    "features": ["backup", "telepathy"],
    "unknown": {"deep": [1, 2]}
  })");
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->job);
  EXPECT_EQ(a->job->ID, "j1");
  EXPECT_EQ(a->job->Printer, "tcp:p");
  EXPECT_EQ(a->job->Format, "tspl");
  EXPECT_EQ(a->job->Data, "QQ==");
  EXPECT_EQ(a->job->Attempt, 2);
  EXPECT_EQ(a->pollEvery, 0.5);
  ASSERT_TRUE(a->settings);
  EXPECT_EQ(a->settings->at("tcp:p"), (PrinterSettings{58, 40, 3, 300, true, "zpl", 7}));
  EXPECT_EQ(a->features, (FeatureList{"backup", "telepathy"}));
}

// Absent and null both leave a field unset, while {} and [] give a value that is present but
// empty. The loop depends on this: an unset list changes nothing, an empty one clears the
// features.
TEST(PollAnswer, AbsentNullAndEmpty) {
  auto a = parsePollAnswer(R"({"job": null, "settings": {}, "features": []})");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->job);
  EXPECT_EQ(a->pollEvery, 0);
  ASSERT_TRUE(a->settings);
  EXPECT_TRUE(a->settings->empty());
  ASSERT_TRUE(a->features);
  EXPECT_TRUE(a->features->empty());

  for (std::string_view body :
       {"{}", "null", R"({"features": null, "settings": null, "poll_every": null})"}) {
    auto b = parsePollAnswer(body);
    ASSERT_TRUE(b) << body;
    EXPECT_FALSE(b->job || b->settings || b->features) << body;
  }

  // Keys missing from a job read as empty strings and 0 rather than spoiling the answer.
  auto missing = parsePollAnswer(R"({"job": {"id": "j2"}})");
  ASSERT_TRUE(missing);
  ASSERT_TRUE(missing->job);
  EXPECT_EQ(missing->job->ID, "j2");
  EXPECT_EQ(missing->job->Data, "");
  EXPECT_EQ(missing->job->Attempt, 0);
}

// One value of the wrong type refuses the whole answer, even a single number among the feature
// names or a fraction for attempt. So does text after a complete object.
TEST(PollAnswer, RefusesWhatIsNotThatShape) {
  for (std::string_view body : {
           "",
           "<html>502</html>",
           R"({"job": {"id")",
           "[]",
           "\"text\"",
           "5",
           R"({"job": "j1"})",
           R"({"job": {"id": 5}})",
           R"({"job": {"attempt": 1.5}})",
           R"({"job": {"data": ["QQ=="]}})",
           R"({"poll_every": "5"})",
           R"({"features": "backup"})",
           R"({"features": ["backup", 1]})",
           R"({"settings": []})",
           R"({} trailing)",
       })
    EXPECT_FALSE(parsePollAnswer(body)) << body;
}

// An account's printer settings beyond the cap are not kept.
TEST(PollAnswer, SettingsBeyondTheCapAreDropped) {
  std::string text = R"({"settings":{)";
  // Writes 500 entries more than the cap, numbered from 0, with a comma before each but the first.
  for (size_t i = 0; i < kMaxPrinterSettings + 500; ++i)
    text += (i ? "," : "") + std::string(R"("tcp:p)") + std::to_string(i) + R"(":{"w":58})";
  text += "}}";
  auto a = parsePollAnswer(text);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->settings);
  // The entries are kept in the order they arrive, up to the cap: the one numbered 0 stays and the
  // first one past the cap is gone.
  EXPECT_EQ(a->settings->size(), kMaxPrinterSettings);
  EXPECT_TRUE(a->settings->contains("tcp:p0"));
  EXPECT_FALSE(a->settings->contains("tcp:p" + std::to_string(kMaxPrinterSettings)));
}

// An id becomes part of the result's path, where a slash, a question mark or a hash would change
// the address, and is looked up in the journal, so blanks and line breaks are refused too. Colons
// and Cyrillic letters are fine.
TEST(JobId, UsableInJournalAndPath) {
  for (std::string_view id : {"j1", "7f3c-22", "задание-5", "a:b"})
    EXPECT_TRUE(usableJobId(id)) << id;
  for (std::string_view id : {"", "a b", "a\nb", "a/b", "a?b", "a#b", "\t"})
    EXPECT_FALSE(usableJobId(id)) << id;
}

// Once a larger unit appears the smaller ones follow even at zero, so 60 s is 1m0s and an hour is
// 1h0m0s. Fractions stay with the seconds, and a time below one second is given in milliseconds.
TEST(JobLoopArithmetic, DurationText) {
  struct Case {
    Clock::duration d;
    std::string_view text;
  } cases[] = {
      {1s, "1s"},        {2s, "2s"},        {32s, "32s"},     {64s, "1m4s"},    {60s, "1m0s"},
      {3600s, "1h0m0s"}, {3725s, "1h2m5s"}, {1500ms, "1.5s"}, {500ms, "500ms"}, {0s, "0s"},
  };
  for (const Case& c : cases) EXPECT_EQ(durationText(c.d), c.text);
}

// Negative values give 1 s and anything above an hour gives an hour. The values of 1e300 fit no
// 64-bit count of ticks, so the limits have to be applied before the number is turned into a
// duration.
TEST(JobLoopArithmetic, PollPause) {
  struct Case {
    double every;
    Clock::duration pause;
  } cases[] = {
      {0, 0s},  {0.5, 500ms}, {5, 5s},       {0.001, 1ms},
      {-1, 1s}, {-1e300, 1s}, {7200, 3600s}, {1e300, 3600s},
  };
  // Both sides are cut to whole milliseconds, so finer differences do not count.
  for (const Case& c : cases)
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(pollPause(c.every)),
              std::chrono::duration_cast<std::chrono::milliseconds>(c.pause))
        << c.every;
}

}  // namespace
}  // namespace dv
