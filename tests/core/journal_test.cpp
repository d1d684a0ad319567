/*
 * Checks the two line-based files kept under AppData: the journal of ids already seen and the
 * history of print attempts as JSON lines. The fixture points AppData at a folder of the test's
 * own, then tests either prepare a file at journalPath() or historyPath() or let the add calls
 * create it, and compare the text or the lookups afterwards. Both files are trimmed from the
 * front, so the oldest lines go first. The last two tests work as a pair: one starts this same
 * program twice to append to a shared history, the other is what those children run.
 */
#include "core/journal.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "core/history.h"
#include "core/log.h"
#include "self_process.h"

namespace dv {
namespace {

// Counts line breaks, so a last line without one would not be counted.
size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnv("AppData",
           testing::tempDir(std::string("journal-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
};

TEST_F(JournalTest, MatchesWholeIdsOnly) {
  EXPECT_FALSE(journalHas("A1"));  // no file yet
  ASSERT_TRUE(journalAdd("A1"));
  ASSERT_TRUE(journalAdd("A10"));
  EXPECT_TRUE(journalHas("A1"));
  EXPECT_TRUE(journalHas("A10"));
  // Neither a prefix of a stored id nor a longer id that begins with one may match.
  EXPECT_FALSE(journalHas("A"));
  EXPECT_FALSE(journalHas("A100"));
  std::string text = readFile(journalPath()).value();
  // regex_match must cover the whole text, so there are exactly two lines, each ended by a line
  // break, and the time carries a numeric offset.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(A1 \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\nA10 \S+\n)")))
      << text;
}

TEST_F(JournalTest, TrimsTo2000AfterThe2101stAppend) {
  std::string text;
  for (int i = 0; i < 2100; ++i) text += "J" + std::to_string(i) + " 2026-12-24T09:05:00+03:00\n";
  ASSERT_TRUE(writeFileAtomic(journalPath(), text));
  // J0 to J2099 plus this one make 2101 lines. Keeping the last 2000 drops 101, J0 to J100, so
  // J101 comes first.
  ASSERT_TRUE(journalAdd("J2100"));
  std::string after = readFile(journalPath()).value();
  EXPECT_EQ(lineCount(after), 2000u);
  EXPECT_TRUE(after.starts_with("J101 "));
  EXPECT_TRUE(journalHas("J2100"));
  EXPECT_FALSE(journalHas("J100"));
}

TEST_F(JournalTest, KeepsAll2100WhenFillingUp) {
  // 2099 lines + 1 append = 2100 pieces plus the empty one: trimmed only on the next.
  std::string text;
  for (int i = 0; i < 2099; ++i) text += "J" + std::to_string(i) + " t\n";
  ASSERT_TRUE(writeFileAtomic(journalPath(), text));
  // Trimming cuts to 2000 but starts only above 2100, so a full journal is rewritten once per 101
  // appends, not at each one.
  ASSERT_TRUE(journalAdd("J2099"));
  EXPECT_EQ(lineCount(readFile(journalPath()).value()), 2100u);
}

TEST_F(JournalTest, TooLongLineEndsTheSearch) {
  // The id does stand on the second line, but the 70000-byte line before it stops the search
  // instead of being skipped.
  ASSERT_TRUE(writeFileAtomic(journalPath(), std::string(70000, 'x') + "\nA1 t\n"));
  EXPECT_FALSE(journalHas("A1"));
}

TEST_F(JournalTest, UnwritableFolderIsAnError) {
  // A plain file takes the name of the folder the journal needs, so that folder cannot be made.
  ASSERT_TRUE(writeFileAtomic(pathFromUtf8(getEnv("AppData")) / "Dorvanelle", "file"));
  EXPECT_FALSE(journalAdd("A1"));
  EXPECT_FALSE(journalHas("A1"));
}

class HistoryTest : public JournalTest {};

TEST_F(HistoryTest, OnlyKindWritesThreeKeys) {
  printEntry e;
  e.Kind = "job";
  historyAdd(e);
  std::string text = readFile(historyPath()).value();
  // The time is filled in when the entry leaves it empty, and "ok" is written even when false,
  // while other empty or zero fields are left out.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"at":"[^"]+","kind":"job","ok":false\}\n)")))
      << text;
}

TEST_F(HistoryTest, FullEntryKeepsFieldOrder) {
  printEntry e;
  e.At = "2026-12-24T09:05:00+03:00";
  e.Kind = "drop";
  e.Mode = "cli";
  e.File = "этикетка.pdf";
  e.Type = "pdf";
  e.Pages = 2;
  e.Sizes = {"58×40"};
  e.Roll = "58×40";
  e.Protocol = "tspl";
  e.ProtocolFrom = "guess";
  e.DPI = 203;
  e.Flip = true;
  e.Printer = "tcp:127.0.0.1";
  e.Bytes = 5;
  e.OK = true;
  e.Warn = "w";
  e.Status = "ready";
  e.Ms = 12;
  EXPECT_EQ(historyLine(e),
            R"({"at":"2026-12-24T09:05:00+03:00","kind":"drop","mode":"cli","file":"этикетка.pdf",)"
            R"("type":"pdf","pages":2,"sizes":["58×40"],"roll":"58×40","protocol":"tspl",)"
            R"("protocol_from":"guess","dpi":203,"flip":true,"printer":"tcp:127.0.0.1","bytes":5,)"
            R"("ok":true,"warn":"w","printer_status":"ready","ms":12})");
}

TEST_F(HistoryTest, TailSkipsDamagedLinesAndKeepsOrder) {
  ASSERT_TRUE(writeFileAtomic(
      historyPath(), "{\"n\":1}\n\ngarbage{\n{\"n\":2}\n{\"n\":3}\n  \n{\"n\":4}\n{\"n\":5}\n"));
  auto all = historyTail(20);
  EXPECT_EQ(all, (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}", "{\"n\":3}", "{\"n\":4}",
                                           "{\"n\":5}"}));
  // The limit counts from the end, yet the lines come back oldest first.
  EXPECT_EQ(historyTail(2), (std::vector<std::string>{"{\"n\":4}", "{\"n\":5}"}));
  std::filesystem::remove(historyPath());
  EXPECT_TRUE(historyTail(20).empty());
}

TEST_F(HistoryTest, TrimsTo500) {
  std::string text;
  for (int i = 0; i < 550; ++i) text += "{\"n\":" + std::to_string(i) + "}\n";
  ASSERT_TRUE(writeFileAtomic(historyPath(), text));
  printEntry e;
  e.Kind = "job";
  historyAdd(e);
  std::string after = readFile(historyPath()).value();
  EXPECT_EQ(lineCount(after), 500u);
  // 550 lines plus one make 551. Keeping 500 drops n 0 to 50.
  EXPECT_TRUE(after.starts_with("{\"n\":51}\n"));
}

TEST_F(HistoryTest, UnwritableFileIsLogged) {
  std::vector<std::string> lines;
  setLogHookForTesting([&](const std::string& m) { lines.push_back(m); });
  std::filesystem::create_directories(historyPath());  // a folder where the file should be
  printEntry e;
  e.Kind = "job";
  historyAdd(e);
  // The hook holds a reference to the local vector, so it must be removed before the test returns.
  setLogHookForTesting(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("журнал попыток печати не записан: ")) << lines[0];
}

// Two processes append while the file is at the trim limit: nothing is lost.
TEST_F(HistoryTest, TwoProcessesLoseNoLine) {
  std::string text;
  for (int i = 0; i < 549; ++i) text += "{\"old\":" + std::to_string(i) + "}\n";
  ASSERT_TRUE(writeFileAtomic(historyPath(), text));
  const int perChild = 60;
  std::string appdata = "AppData=" + getEnv("AppData");
  // Both children start before either is waited for, so that their appends can overlap.
  auto a = testing::startSelf("HistoryChild.Appends", {appdata, "DV_HISTORY_WRITER=a"});
  auto b = testing::startSelf("HistoryChild.Appends", {appdata, "DV_HISTORY_WRITER=b"});
  EXPECT_EQ(testing::waitChild(a), 0);
  EXPECT_EQ(testing::waitChild(b), 0);
  std::string after = readFile(historyPath()).value();
  for (const char* who : {"a", "b"}) {
    for (int i = 0; i < perChild; ++i) {
      // The closing quote is part of the search, so a1 is not found inside a10. Only new lines are
      // checked: the 120 of them fit within the 500 kept, while old ones may be trimmed.
      std::string job = std::string("\"job\":\"") + who + std::to_string(i) + "\"";
      EXPECT_NE(after.find(job), std::string::npos) << job;
    }
  }
}

TEST(HistoryChild, Appends) {
  std::string who = getEnv("DV_HISTORY_WRITER");
  if (who.empty()) GTEST_SKIP() << "runs only as the child of TwoProcessesLoseNoLine";
  // The count must equal perChild in the parent test.
  for (int i = 0; i < 60; ++i) {
    printEntry e;
    e.Kind = "job";
    e.Job = who + std::to_string(i);
    historyAdd(e);
  }
}

}  // namespace
}  // namespace dv
