// Matching the print service's failure events (event 372) in the event-log
// tool's XML output, kept as files in the tool's format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "printers/spool.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

// An unreadable file marks the test as failed but does not stop it: the caller goes on with an
// empty string, so later mismatches in the same test may only follow from this one.
std::string fixture(const std::string& name) {
  auto text = readFile(
      pathFromUtf8(std::string(DORVANELLE_SOURCE_DIR) + "/tests/fixtures/printers/" + name));
  EXPECT_TRUE(text) << name;
  return text ? *text : "";
}

// Turns a literal time into the type the matcher takes. A literal that does not parse fails the
// test here and not in the comparison that uses it.
SystemTime at(const char* rfc3339) {
  SystemTime t;
  EXPECT_TRUE(parseRfc3339(rfc3339, t)) << rfc3339;
  return t;
}

// One event as the tool writes it, with the parameters given.
std::string event(const std::string& time, const std::string& params) {
  return "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>"
         "<EventID>372</EventID><TimeCreated SystemTime='" +
         time +
         "'/></System><UserData><DocumentPrintError><JobId>3</JobId>"
         "<Param2>Dor Vanelle label</Param2>" +
         params + "</DocumentPrintError></UserData></Event>\r\n";
}

// Queue, size and time must agree together. The two margin cases pin the boundary: a start of
// 09:26:54 still accepts the event and 09:26:54.001 does not, so the limit is the start minus 2 s,
// inclusive. 12:26:54.001+03:00 is the same instant as 09:26:54.001Z and must give the same empty
// answer.
TEST(SpoolEvents, MatchesQueueSizeAndTimeInRecordedOutput) {
  const std::string xml = fixture("event372-admin.xml");
  struct Case {
    const char* name;
    const char* queue;
    size_t size;
    const char* started;
    std::string want;
  };
  // The size appears in the wanted text as the total, so the 999 case also shows that the event
  // picked is the one of that size and not merely a neighbour for the same queue.
  const Case cases[] = {
      {"the job's event", "Label Printer", 1234, "2026-03-14T09:26:50Z",
       "событие 372, ошибка 0x1F, до принтера дошло 0 из 1234 байт"},
      {"another queue's event is passed over", "Office Printer", 1234, "2026-03-14T09:26:50Z",
       "событие 372, ошибка 0x5, до принтера дошло 512 из 1234 байт"},
      {"another size's event is passed over", "Label Printer", 999, "2026-03-14T09:26:50Z",
       "событие 372, ошибка 0x1F, до принтера дошло 0 из 999 байт"},
      {"two seconds of margin before the start", "Label Printer", 1234, "2026-03-14T09:26:54Z",
       "событие 372, ошибка 0x1F, до принтера дошло 0 из 1234 байт"},
      {"older than the start minus 2 s", "Label Printer", 1234, "2026-03-14T09:26:54.001Z", ""},
      {"the start in another zone", "Label Printer", 1234, "2026-03-14T12:26:54.001+03:00", ""},
      {"the newest passing event wins", "Label Printer", 1234, "2026-03-14T09:26:30Z",
       "событие 372, ошибка 0x1F, до принтера дошло 0 из 1234 байт"},
      {"queue names are compared exactly", "label printer", 1234, "2026-03-14T09:26:30Z", ""},
      {"no event of that size", "Label Printer", 12345, "2026-03-14T09:26:30Z", ""},
      {"escaped queue name, no code, no byte count", "Этикетки & Ко", 77, "2026-03-14T09:26:30Z",
       "событие 372"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matchFailedEvent(xml, c.queue, c.size, at(c.started)), c.want);
  }
}

TEST(SpoolEvents, BrokenOutputMatchesNothing) {
  const SystemTime started = at("2026-03-14T09:26:00Z");
  const std::string broken = fixture("event372-broken.xml");
  // Covers empty output, closing tags with no opening, an attribute and a parameter cut off before
  // their end, and the first half of the fixture. The matcher has to come to an end on such text
  // and answer with an empty string.
  for (const std::string& xml :
       {broken, std::string(), std::string("<<<>>>"), std::string("</Event></Event>"),
        std::string("SystemTime='"), std::string("<Param3>Label Printer"),
        std::string(broken.substr(0, broken.size() / 2))})
    EXPECT_EQ(matchFailedEvent(xml, "Label Printer", 1234, started), "") << xml.substr(0, 80);
  // The same events, whole, do match: the fixture is broken only where it says.
  EXPECT_EQ(matchFailedEvent(event("2026-03-14T09:27:00Z",
                                   "<Param3>Label Printer</Param3><Param5>1234</Param5>"
                                   "<Param6>0</Param6><Param10>31</Param10>") +
                                 broken,
                             "Label Printer", 1234, started),
            "событие 372, ошибка 0x1F, до принтера дошло 0 из 1234 байт");
}

// Param6 is the count of bytes that reached the printer and Param10 the error code in decimal,
// shown in hex: 31 becomes 0x1F. Each part of the message is left out on its own when its
// parameter is missing or not a plain 32-bit decimal. Leading zeros pass (007 is 0x7); a sign, a
// space or an 0x prefix does not.
TEST(SpoolEvents, ErrorCodeAndBytesReached) {
  const SystemTime started = at("2026-03-14T09:26:00Z");
  struct Case {
    std::string p6, p10, want;
  };
  const Case cases[] = {
      {"0", "31", "событие 372, ошибка 0x1F, до принтера дошло 0 из 10 байт"},
      {"", "31", "событие 372, ошибка 0x1F"},
      {"4", "", "событие 372, до принтера дошло 4 из 10 байт"},
      {"", "4294967295", "событие 372, ошибка 0xFFFFFFFF"},
      {"", "4294967296", "событие 372"},  // more than 32 bits
      {"", "0x1F", "событие 372"},
      {"", "-1", "событие 372"},
      {"", " 31", "событие 372"},
      {"", "0", "событие 372, ошибка 0x0"},
      {"", "007", "событие 372, ошибка 0x7"},
  };
  for (const Case& c : cases) {
    std::string params = "<Param3>Q</Param3><Param5>10</Param5>";
    // An empty string in the table means that the element is absent, not that it is present with
    // empty content.
    if (!c.p6.empty()) params += "<Param6>" + c.p6 + "</Param6>";
    if (!c.p10.empty()) params += "<Param10>" + c.p10 + "</Param10>";
    // The time carries seven fractional digits, which the matcher has to accept; the event falls
    // just over a second after the start, inside the window.
    EXPECT_EQ(matchFailedEvent(event("2026-03-14T09:26:01.1234567Z", params), "Q", 10, started),
              c.want)
        << c.p6 << "/" << c.p10;
  }
}

// Param1 must not be taken from Param10, which starts with the same letters. A value with a tag
// inside it is passed over, so Param3 gives "second". Known entities and numeric references are
// decoded (&#1069; is Э), while &bogus; and a lone ampersand stay as written. An unclosed or
// missing parameter reads as empty.
TEST(SpoolEvents, ParamsAreFoundByTheirWholeTag) {
  const std::string ev =
      "<Param1>one</Param1><Param10>ten</Param10><Param3>a<b/></Param3><Param3>second</Param3>"
      "<Param4>R&amp;D &lt;1&gt; &#1069;&#x0442;&quot;&apos; &bogus; &</Param4><Param5></Param5>"
      "<Param7>open";
  EXPECT_EQ(param(ev, 1), "one");
  EXPECT_EQ(param(ev, 10), "ten");
  EXPECT_EQ(param(ev, 3), "second");
  EXPECT_EQ(param(ev, 4), "R&D <1> Эт\"' &bogus; &");
  EXPECT_EQ(param(ev, 5), "");
  EXPECT_EQ(param(ev, 7), "");
  EXPECT_EQ(param(ev, 2), "");
}

// Stands in for the event-log tool: it answers from a list, keeps the arguments of each run and
// records pauses instead of waiting, so the retry loop finishes at once.
class ScriptedLog : public EventLog {
 public:
  std::vector<std::string> outputs;  // one per run, in order; then nothing
  std::vector<std::vector<std::string>> runs;
  std::vector<std::chrono::milliseconds> sleeps;
  std::string run(const std::vector<std::string>& args) override {
    runs.push_back(args);
    // The current run has already been pushed, so its output is at size - 1: the first call reads
    // outputs[0]. Runs past the end of the list get an empty string, as from a log with no events.
    return runs.size() <= outputs.size() ? outputs[runs.size() - 1] : "";
  }
  void sleep(std::chrono::milliseconds d) override { sleeps.push_back(d); }
};

// With nothing scripted the lookup goes through all its attempts: 6 attempts of 2 logs make 12
// runs.
TEST(SpoolEvents, SixAttemptsOverBothLogsHalfASecondApart) {
  ScriptedLog log;
  EXPECT_EQ(spoolFailedEvent(log, "Label Printer", 1234, at("2026-03-14T09:26:50Z")), "");
  ASSERT_EQ(log.runs.size(), 12u);
  // Six pauses for six attempts: one follows the last failed attempt too, 3 s in total.
  EXPECT_EQ(log.sleeps, std::vector<std::chrono::milliseconds>(6, 500ms));
  const std::string query =
      "/q:*[System[(EventID=372) and TimeCreated[timediff(@SystemTime) <= 300000]]]";
  // Even runs ask the Admin log and odd ones Operational. The whole argument list is compared, so
  // a changed option or order shows up here.
  for (size_t i = 0; i < log.runs.size(); ++i) {
    const char* name = i % 2 == 0 ? "Microsoft-Windows-PrintService/Admin"
                                  : "Microsoft-Windows-PrintService/Operational";
    EXPECT_EQ(log.runs[i], (std::vector<std::string>{"qe", name, query, "/f:xml", "/rd:true",
                                                     "/c:20", "/uni:true"}));
  }
}

// Runs go in pairs, so the sixth output is the second log of the third attempt. The broken fixture
// in the third output checks that damaged text counts as not found and does not end the search.
TEST(SpoolEvents, StopsAtTheAttemptThatFindsTheEvent) {
  ScriptedLog log;
  const std::string xml = fixture("event372-admin.xml");
  // Nothing in the first two attempts; the third finds it in the second log.
  log.outputs = {"", "", fixture("event372-broken.xml"), "", "", xml};
  EXPECT_EQ(spoolFailedEvent(log, "Label Printer", 1234, at("2026-03-14T09:26:50Z")),
            "событие 372, ошибка 0x1F, до принтера дошло 0 из 1234 байт");
  EXPECT_EQ(log.runs.size(), 6u);
  // Only the two failed attempts are followed by a pause; the successful one returns straight
  // away.
  EXPECT_EQ(log.sleeps.size(), 2u);
}

// An empty first log must not cause a pause before the second is asked. The event has no Param10,
// so the text has no error code.
TEST(SpoolEvents, FoundInTheSecondLogAtTheFirstAttempt) {
  ScriptedLog log;
  std::string ev = event("2026-03-14T09:26:51Z",
                         "<Param3>Label Printer</Param3><Param5>1234</Param5><Param6>0</Param6>");
  log.outputs = {"", ev};
  EXPECT_EQ(spoolFailedEvent(log, "Label Printer", 1234, at("2026-03-14T09:26:50Z")),
            "событие 372, до принтера дошло 0 из 1234 байт");
  EXPECT_EQ(log.runs.size(), 2u);
  EXPECT_TRUE(log.sleeps.empty());
}

}  // namespace
}  // namespace dv
