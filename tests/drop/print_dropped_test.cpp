/*
 * Checks what happens to label files dropped for printing, from refusal up to the bytes a printer
 * receives. Tests save a printer choice and settings in a test data folder, print through
 * printDropped or printDroppedFile, then compare the result with the history file, the log and,
 * for some, a loopback printer. PDF tests swap the process-wide opener for a slow fake document
 * that records when drawing starts. The opener, the pause flag and the log hook are global, so
 * whatever a test sets must be put back before the next one runs.
 */
#include "drop/print_dropped.h"

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "app/commands.h"  // isDropArgs
#include "base/format.h"
#include "base/json.h"
#include "core/history.h"
#include "core/log.h"
#include "drop/drop_last.h"
#include "drop/print_data.h"
#include "drop/printer_settings.h"
#include "drop/summary.h"
#include "drop/target.h"
#include "drop_home.h"
#include "printers/loopback.h"
#include "server/work.h"

namespace dv {
namespace {

// Fixture that collects log lines in memory and reads the print history back from disk. cfg_ stays
// at its defaults; the printer comes from what a test saves with saveLocal and saveDropChoice.
class PrintDropped : public DropHome {
 protected:
  void SetUp() override {
    DropHome::SetUp();
    // The hook captures this, so it must be removed before the fixture is destroyed; TearDown does
    // that.
    setLogHookForTesting([this](const std::string& line) {
      std::lock_guard lock(mu_);
      log_.push_back(line);
    });
  }
  void TearDown() override {
    setLogHookForTesting(nullptr);
    // Reset here and not in the test that sets it, because a failed ASSERT leaves the test early
    // and later prints would then be refused.
    workPaused = false;
  }
  // Parses prints.jsonl into one object per line, in file order, so at(0) is the first print of
  // the test and back() the latest. A missing file gives an empty list, which makes at(0) throw.
  std::vector<Json> history() {
    std::vector<Json> out;
    auto text = readFile(dataDir() / "prints.jsonl");
    if (!text) return out;
    std::string_view s = *text;
    // Takes the text up to each newline and then drops it together with the newline: "{}\n{}\n"
    // gives two entries. Text after the last newline is not parsed.
    for (size_t nl; (nl = s.find('\n')) != std::string_view::npos; s.remove_prefix(nl + 1))
      out.push_back(parseJson(s.substr(0, nl)).value());
    return out;
  }
  // Returns a copy made under the lock, so a caller can walk it while the hook goes on adding
  // lines.
  std::vector<std::string> logLines() {
    std::lock_guard lock(mu_);
    return log_;
  }
  dropResult print(const std::filesystem::path& p) {
    return printDroppedFile(cfg_, pathToUtf8(p), "cli");
  }
  Config cfg_;

 private:
  // Guards log_, which the hook writes and logLines() reads.
  std::mutex mu_;
  std::vector<std::string> log_;
};

TEST_F(PrintDropped, FilesRefusedBeforeReading) {
  std::filesystem::path folder = root() / "in" / "labels";
  ASSERT_TRUE(makeDirs(folder));
  std::filesystem::path empty = put("empty.pdf", "");
  std::filesystem::path big = put("big.prn", "");
  // resize_file grows the empty file to 67108865 bytes, one over the limit, without the test
  // building that much data in memory.
  std::filesystem::resize_file(big, 64ull * 1024 * 1024 + 1);
  struct {
    std::filesystem::path path;
    const char* name;
    const char* error;
  } cases[] = {
      {folder, "labels", "Это папка. Перетащите сами файлы этикеток."},
      {empty, "empty.pdf", "Файл пустой."},
      {big, "big.prn", "Файл больше 64 МБ, это не похоже на этикетки."},
  };
  for (const auto& c : cases) {
    dropResult r = print(c.path);
    EXPECT_EQ(r.Name, c.name);
    ASSERT_TRUE(r.Err) << c.name;
    EXPECT_EQ(r.Err->message(), c.error);
    EXPECT_EQ(r.Labels, 0);
  }
  std::vector<Json> h = history();
  // A refused file still leaves a history record, and the records follow the order of the prints.
  ASSERT_EQ(h.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(h[i]["kind"], "drop");
    EXPECT_EQ(h[i]["mode"], "cli");
    EXPECT_EQ(h[i]["file"], cases[i].name);
    EXPECT_EQ(h[i]["ok"], false);
    EXPECT_EQ(h[i]["error"], cases[i].error);
    // Nothing was read: no kind, no printer.
    EXPECT_FALSE(h[i].contains("type"));
    EXPECT_FALSE(h[i].contains("printer"));
  }
  // Nothing of these is kept for the report.
  EXPECT_FALSE(lastDrop());
  // The folder was printed first, so its refusal is the first line logged.
  EXPECT_EQ(logLines().at(0),
            "печать перетаскиванием \"labels\": Это папка. Перетащите сами файлы этикеток.");
}

TEST_F(PrintDropped, MissingFileSaysTheSystemsWords) {
  dropResult r = print(root() / "in" / "nowhere.pdf");
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Err->message().starts_with("Файл не открывается: ")) << r.Err->message();
  // The system's wording differs between machines, so the test asks only that more than three
  // bytes follow the prefix.
  EXPECT_GT(r.Err->message().size(), std::string("Файл не открывается: ").size() + 3);
}

TEST_F(PrintDropped, ExactlySixtyFourMegabytesIsRead) {
  std::filesystem::path big = put("big.bin", "");
  // Exactly 67108864 bytes: the limit itself is still accepted, and one byte more is refused.
  std::filesystem::resize_file(big, 64ull * 1024 * 1024);
  dropResult r = print(big);
  ASSERT_TRUE(r.Err);
  // Past the size check, read and judged by its content; no printer chosen yet.
  EXPECT_EQ(r.Err->message(), "Выберите принтер в окне Dorvanelle.");
  Json h = history().at(0);
  // The grown file holds zero bytes, which match no known label format.
  EXPECT_EQ(h["type"], "unknown");
  // Larger than 5 MB: read, but not kept.
  EXPECT_FALSE(lastDrop());
}

TEST_F(PrintDropped, NoPrinterChosen) {
  std::string zpl = "^XA^FDx^FS^XZ";
  dropResult r = print(put("a.zpl", zpl));
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err->message(), "Выберите принтер в окне Dorvanelle.");
  Json h = history().at(0);
  EXPECT_EQ(h["type"], "zpl");
  EXPECT_EQ(h["error"], "Выберите принтер в окне Dorvanelle.");
  // The roll belongs to the chosen printer, so with no choice both keys are left out instead of
  // being written empty.
  EXPECT_FALSE(h.contains("printer"));
  EXPECT_FALSE(h.contains("roll"));
  // The bytes were read: they are kept in the failed slot.
  auto last = lastDrop();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, zpl);
  // The description is stored as JSON text beside the raw bytes, so it needs parsing on its own.
  Json d = parseJson(last->description).value();
  EXPECT_EQ(d["kind"], "failed");
  EXPECT_EQ(d["name"], "a.zpl");
  EXPECT_EQ(d["ok"], false);
  EXPECT_EQ(d["size"], zpl.size());
  EXPECT_EQ(d["error"], "Выберите принтер в окне Dorvanelle.");
}

TEST_F(PrintDropped, RefusedWhileAnUpdateIsInstalled) {
  // The values in order include width 75, height 120, 300 dpi, flipped and the zpl protocol; the
  // history checks below look for the same ones.
  ASSERT_TRUE(saveLocal("tcp:127.0.0.1:1", {75, 120, 3, 300, true, "zpl", 0}));
  ASSERT_TRUE(saveDropChoice("tcp:127.0.0.1:1"));
  workPaused = true;
  // Three labels of six bytes each, which gives the 3 pages and 18 bytes expected in the history.
  dropResult r = print(put("three.zpl", "^XA^XZ^XA^XZ^XA^XZ"));
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err->message(),
            "Dorvanelle сейчас обновляется. Перетащите файл ещё раз через минуту.");
  EXPECT_EQ(r.Labels, 3);  // known before the refusal, and kept
  Json h = history().at(0);
  EXPECT_EQ(h["printer"], "tcp:127.0.0.1:1");
  EXPECT_EQ(h["protocol"], "zpl");
  EXPECT_EQ(h["protocol_from"], "local");
  EXPECT_EQ(h["dpi"], 300);
  EXPECT_EQ(h["flip"], true);
  EXPECT_EQ(h["roll"], "75×120");
  EXPECT_EQ(h["pages"], 3);
  EXPECT_EQ(h["bytes"], 18);
  EXPECT_EQ(h["ok"], false);
  // The refusal comes before anything is sent, so there is no printer answer to record.
  EXPECT_FALSE(h.contains("printer_status"));
}

TEST_F(PrintDropped, TransportErrorBecomesASentence) {
  // Nothing listens on port 1: the transport fails at once.
  ASSERT_TRUE(saveDropChoice("tcp:127.0.0.1:1"));
  dropResult r = print(put("a.prn", "SIZE 58 mm,40 mm\r\nPRINT 1\r\n"));
  ASSERT_TRUE(r.Err);
  const std::string& m = r.Err->message();
  // Running sentence() over the message again changes nothing, which shows it already has that
  // form.
  EXPECT_EQ(sentence(m), m);
  EXPECT_TRUE(m.ends_with(".")) << m;
  EXPECT_EQ(history().at(0)["error"], m);
  EXPECT_EQ(r.Labels, 1);
  bool logged = false;
  // Searches all the lines instead of the first, since the transport may log lines of its own.
  for (const std::string& line : logLines())
    logged |= line == "печать перетаскиванием \"a.prn\": " + m;
  EXPECT_TRUE(logged);
}

TEST_F(PrintDropped, BuildFailureKeepsWhatWasKnown) {
  // A PDF that cannot be opened: the opener's message, unchanged.
  ASSERT_TRUE(saveDropChoice("tcp:127.0.0.1:1"));
  dropResult r = print(put("broken.pdf", "%PDF-1.4 this is no document"));
  ASSERT_TRUE(r.Err);
  Json h = history().at(0);
  EXPECT_EQ(h["type"], "pdf");
  // No local settings were saved for this printer, so the roll and dpi are defaults and the
  // protocol is a guess.
  EXPECT_EQ(h["roll"], "58×40");
  EXPECT_EQ(h["dpi"], 203);
  EXPECT_EQ(h["protocol_from"], "guess");
  // The build failed before there was a job, so there is no size to record, while the facts
  // learned earlier stay.
  EXPECT_FALSE(h.contains("bytes"));
  EXPECT_EQ(h["error"], r.Err->message());
}

TEST_F(PrintDropped, IsDropArgs) {
  std::filesystem::path file = put("label.pdf", "x");
  put("list", "x");
  std::string f = pathToUtf8(file);
  // The first argument decides: an existing path followed by another word is a drop, but a command
  // word followed by a path is not.
  struct {
    std::vector<std::string> args;
    bool want;
  } cases[] = {
      {{}, false},
      {{f}, true},
      {{f, "test"}, true},
      {{pathToUtf8(root() / "in")}, true},  // a folder counts: it fails with its own message
      {{pathToUtf8(root() / "in" / "missing.pdf")}, false},
      {{"list"}, false},
      {{"-v"}, false},
      {{"version", f}, false},
      {{""}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isDropArgs(c.args), c.want) << (c.args.empty() ? "" : c.args[0]);
  // A command word stays a command even when the current folder holds a file of that name.
  std::error_code ec;
  // The current folder belongs to the whole process, so it is put back at the end. If the change
  // fails, the ASSERT leaves with the folder as it was.
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(root() / "in", ec);
  ASSERT_FALSE(ec);
  // Proves that the file is visible under the bare name, so the false below comes from the word
  // and not from a missing file.
  EXPECT_TRUE(fileExists("list"));
  EXPECT_FALSE(isDropArgs({"list"}));
  std::filesystem::current_path(old);
}

TEST_F(PrintDropped, BatchGoesOnAfterAFailure) {
  // The folder with a final separator, as a command line may give it.
  std::vector<std::string> paths = {pathToUtf8(put("a.txt", "")), pathToUtf8(root() / "in") + "/",
                                    pathToUtf8(put("c.txt", "text"))};
  std::vector<std::string> progress;
  auto results =
      printDropped(cfg_, paths, "window", [&](size_t i, size_t n, const std::string& name) {
        progress.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + name);
      });
  ASSERT_EQ(results.size(), 3u);
  // Progress is reported with an index from 0, also for files that then fail. The folder is named
  // "in" despite its final separator.
  EXPECT_EQ(progress, (std::vector<std::string>{"0/3 a.txt", "1/3 in", "2/3 c.txt"}));
  EXPECT_EQ(results[0].Err->message(), "Файл пустой.");
  EXPECT_EQ(results[1].Err->message(), "Это папка. Перетащите сами файлы этикеток.");
  EXPECT_EQ(results[2].Err->message(), "Выберите принтер в окне Dorvanelle.");
  std::vector<Json> h = history();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[2]["mode"], "window");
}

// A printer on 127.0.0.1 that answers the status request with "head open, out
// of paper": the data is in the printer, so the file counts as sent, and the
// summary says what the printer said.
TEST_F(PrintDropped, APrinterThatReportsAProblemHasTheDataButSaysSo) {
  // The byte 0x05 has two bits set, and both problems appear in the status text below.
  testing::LoopbackPrinter printer(testing::LoopbackPrinter::Mode::Answer, 0x05);
  ASSERT_TRUE(saveLocal(printer.id(), {58, 40, 2, 203, false, "tspl", 0}));
  ASSERT_TRUE(saveDropChoice(printer.id()));
  std::vector<std::string> paths = {pathToUtf8(put("box.tspl", "SIZE 58 mm,40 mm\r\nPRINT 1\r\n"))};
  auto results = printDropped(cfg_, paths, "window");
  ASSERT_EQ(results.size(), 1u);
  // Err and Status are separate: a problem reported by the printer after the data has arrived does
  // not turn the print into a failure.
  EXPECT_FALSE(results[0].Err);
  EXPECT_EQ(results[0].Status, "head open, out of paper");
  DropSummary s = dropSummary(results);
  EXPECT_TRUE(s.allPrinted);
  EXPECT_EQ(s.text,
            "Отправил «box.tspl» на принтер: 1 этикетка. Принтер сообщает: открыта печатающая "
            "головка, кончились этикетки. Этикетка выйдет, как только это поправите.");
  std::vector<Json> h = history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["ok"], true);
  EXPECT_EQ(h[0]["printer_status"], "head open, out of paper");
}

// Each end is the offset just past a label. With ends 100, 250 and 400, 99 bytes taken leave label
// 1 unfinished, while 100 complete it and give label 2. From 400 on the answer stays at the last
// label, 3.
TEST(LabelAt, FirstLabelNotTakenWhole) {
  std::vector<size_t> ends = {100, 250, 400};
  struct Case {
    size_t bytes, label;
  } cases[] = {{0, 1}, {99, 1}, {100, 2}, {249, 2}, {250, 3}, {399, 3}, {400, 3}, {5000, 3}};
  for (const Case& c : cases) EXPECT_EQ(labelAt(ends, c.bytes), c.label) << c.bytes;
}

// A PDF of 50 labels on a printer on 127.0.0.1: the label the printer is at,
// as it takes the data, counts up to the last; a one-label file says nothing.
TEST_F(PrintDropped, LongFileShowsTheLabelThePrinterIsAt) {
  // Points the variable inside the test's own folder, so that files placed under it stay out of
  // the user's profile.
  setEnv("LOCALAPPDATA", pathToUtf8(root() / "local"));
  auto pdf = readFile(
      pathFromUtf8(std::string(DORVANELLE_SOURCE_DIR) + "/tests/fixtures/render/labels-50.pdf"));
  ASSERT_TRUE(pdf);
  for (const char* lang : {"tspl", "zpl"}) {
    SCOPED_TRACE(lang);
    testing::LoopbackPrinter printer(testing::LoopbackPrinter::Mode::Answer);
    ASSERT_TRUE(saveLocal(printer.id(), {58, 40, 2, 203, false, lang, 0}));
    ASSERT_TRUE(saveDropChoice(printer.id()));
    std::vector<std::string> paths = {pathToUtf8(put("labels.pdf", *pdf)),
                                      pathToUtf8(put("one.zpl", "^XA^XZ"))};
    std::vector<std::string> seen;
    auto results =
        printDropped(cfg_, paths, "window", {},
                     [&](size_t i, size_t n, const std::string& name, size_t label, size_t labels) {
                       seen.push_back(format("%d/%d %s %d/%d", i, n, name, label, labels));
                     });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].Err) << results[0].Err->message();
    // How many labels one step passes depends on how the data is taken, so the exact number of
    // calls is not fixed. The test relies on the first call, the last call and no repeated
    // neighbours.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "0/2 labels.pdf 1/50");
    // The last call still belongs to file 0, so the one-label file after it reported nothing.
    EXPECT_EQ(seen.back(), "0/2 labels.pdf 50/50");
    for (size_t k = 1; k < seen.size(); k++) EXPECT_NE(seen[k], seen[k - 1]);
  }
}

// A PDF of 58 × 40 mm pages, each a pattern of its own, drawn slowly on one
// lane; page `failAt` (from 0) cannot be drawn.
class SlowDoc final : public pdfDoc {
 public:
  SlowDoc(int pages, int failAt) : n_(pages), failAt_(failAt) {}
  int Count() const override { return n_; }
  sizeMM SizeMM(int) const override { return {58, 40}; }
  Result<grayImage> Render(int page, int dpi) override {
    {
      // The lock covers only the time stamp; the sleep and the drawing happen outside it. The
      // stamp is taken before drawing, so a page that fails is recorded too.
      std::lock_guard lock(mu);
      started.push_back(std::chrono::steady_clock::now());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // Pages count from 0 here and from 1 in the message: failAt 6 gives page 7.
    if (page == failAt_) return fail(errorf("страница %d PDF не нарисовалась", page + 1));
    grayImage g{mmToDots(58, dpi), mmToDots(40, dpi), {}};
    g.Pix.resize(static_cast<size_t>(g.W) * g.H);
    // Runs of eight pixels, one black in every three, shifted by the page number. Page 0 starts
    // with a black run, while page 1 has its first at pixels 16 to 23. Neighbouring pages
    // therefore differ, and swapping them would change the job's bytes.
    for (size_t i = 0; i < g.Pix.size(); i++) g.Pix[i] = (i / 8 + page) % 3 ? 255 : 0;
    return g;
  }
  void Close() override {}

  // Static because the document is created by the opener and owned by the code under test, so a
  // test has no object to ask. The list also outlives each document and must be cleared between
  // runs.
  static inline std::mutex mu;
  static inline std::vector<std::chrono::steady_clock::time_point> started;  // each page's draw

 private:
  int n_, failAt_;
};

// Saves the global PDF opener before a test and restores it afterwards, so fake documents don't
// reach other tests.
class PrintDroppedStream : public PrintDropped {
 protected:
  void SetUp() override {
    PrintDropped::SetUp();
    saved_ = pdfOpener();
    std::lock_guard lock(SlowDoc::mu);
    SlowDoc::started.clear();
  }
  void TearDown() override {
    pdfOpener() = saved_;
    PrintDropped::TearDown();
  }
  // Installs an opener that ignores what it is given and returns a new SlowDoc of n pages on each
  // call. The default failAt of -1 matches no page, so all of them draw.
  void pages(int n, int failAt = -1) {
    pdfOpener() = [n, failAt](std::string) -> Result<std::unique_ptr<pdfDoc>> {
      return std::make_unique<SlowDoc>(n, failAt);
    };
  }

 private:
  PdfOpener saved_;
};

// The printer on 127.0.0.1 has the first label while the last is still to
// be drawn, and gets the same bytes, in the same order, as the whole file
// made at once.
TEST_F(PrintDroppedStream, FirstLabelLeavesBeforeTheLastIsDrawn) {
  for (const char* lang : {"tspl", "zpl"}) {
    SCOPED_TRACE(lang);
    pages(12);
    {
      // Each language pass starts with an empty list; without this the second pass would count the
      // first one's pages as well.
      std::lock_guard lock(SlowDoc::mu);
      SlowDoc::started.clear();
    }
    testing::LoopbackPrinter printer(testing::LoopbackPrinter::Mode::Answer);
    ASSERT_TRUE(saveLocal(printer.id(), {58, 40, 2, 203, false, lang, 0}));
    ASSERT_TRUE(saveDropChoice(printer.id()));
    dropResult r = print(put("labels.pdf", "%PDF-1.4 twelve"));
    ASSERT_FALSE(r.Err) << r.Err->message();
    EXPECT_EQ(r.Labels, 12);
    std::string got = printer.received();
    auto firstByte = printer.firstByte();
    std::chrono::steady_clock::time_point lastDrawn;
    {
      std::lock_guard lock(SlowDoc::mu);
      ASSERT_EQ(SlowDoc::started.size(), 12u);
      // Must be read before buildDrop below, which draws the same document again and adds its own
      // time stamps.
      lastDrawn = SlowDoc::started.back();
    }
    // Holds only if sending starts while pages are still being drawn. Had the whole file been
    // built first, the first byte would come after the twelfth page started.
    EXPECT_LT(firstByte, lastDrawn);

    DropBuild whole = buildDrop("labels.pdf", "%PDF-1.4 twelve", currentTarget().target);
    ASSERT_FALSE(whole.error);
    // For tspl a status request follows the job on the wire. It is not part of the job, so the
    // byte count in the history leaves it out.
    std::string tail = lang == std::string("tspl") ? "\x1b!?" : "";
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not the binary data.
    EXPECT_TRUE(got == whole.job.Data + tail) << got.size() << " " << whole.job.Data.size();
    EXPECT_EQ(history().back()["bytes"], static_cast<int64_t>(whole.job.Data.size()));
  }
}

// A page that cannot be drawn stops the job there: the labels before it
// have gone out whole, and the summary says how many.
TEST_F(PrintDroppedStream, PageThatFailsStopsTheJob) {
  pages(12);
  dropTarget t;
  {
    testing::LoopbackPrinter printer(testing::LoopbackPrinter::Mode::Answer);
    ASSERT_TRUE(saveLocal(printer.id(), {58, 40, 2, 203, false, "tspl", 0}));
    ASSERT_TRUE(saveDropChoice(printer.id()));
    // The target is copied out because the reference build below needs it after this printer is
    // gone.
    t = currentTarget().target;
  }
  DropBuild whole = buildDrop("labels.pdf", "%PDF-1.4 twelve", t);
  ASSERT_FALSE(whole.error);

  // Index 6 is the seventh page, so six labels come before the failure.
  pages(12, 6);
  testing::LoopbackPrinter printer(testing::LoopbackPrinter::Mode::Answer);
  ASSERT_TRUE(saveLocal(printer.id(), {58, 40, 2, 203, false, "tspl", 0}));
  ASSERT_TRUE(saveDropChoice(printer.id()));
  auto results = printDropped(cfg_, {pathToUtf8(put("labels.pdf", "%PDF-1.4 twelve"))}, "cli");
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].Err);
  EXPECT_EQ(results[0].Err->message(),
            "Страница 7 PDF не нарисовалась. На принтер отправлено этикеток: 6 из 12.");
  EXPECT_EQ(results[0].Labels, 6);
  // LabelEnds[5] is the end of the sixth label. The printer has exactly that much of the full job:
  // no piece of the seventh label and no status request after it.
  EXPECT_EQ(printer.received(), whole.job.Data.substr(0, whole.job.LabelEnds[5]));
  EXPECT_EQ(dropSummary(results).text,
            "«labels.pdf» не напечатался. Страница 7 PDF не нарисовалась. На принтер отправлено "
            "этикеток: 6 из 12.");
  Json h = history().back();
  EXPECT_EQ(h["ok"], false);
  EXPECT_EQ(h["error"], results[0].Err->message());
}

// A file refused on any page is refused whole: no byte reaches the printer.
TEST_F(PrintDroppedStream, RefusedFileSendsNothing) {
  pdfOpener() = [](std::string) -> Result<std::unique_ptr<pdfDoc>> {
    // One page over the limit; the message below shows 1001, so 1000 labels are still allowed.
    return std::make_unique<SlowDoc>(static_cast<int>(kMaxPdfLabels) + 1, -1);
  };
  testing::LoopbackPrinter printer(testing::LoopbackPrinter::Mode::Answer);
  ASSERT_TRUE(saveLocal(printer.id(), {58, 40, 2, 203, false, "tspl", 0}));
  ASSERT_TRUE(saveDropChoice(printer.id()));
  dropResult r = print(put("many.pdf", "%PDF-1.4 many"));
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Err->message().starts_with("В PDF 1001 страниц")) << r.Err->message();
  std::lock_guard lock(SlowDoc::mu);
  // No page was even started, so the refusal comes from the page count alone.
  EXPECT_TRUE(SlowDoc::started.empty());
}

// Memory running out while a file is built fails that file with a message;
// the batch goes on and the program lives.
TEST_F(PrintDropped, OutOfMemoryFailsOnlyThatFile) {
  ASSERT_TRUE(saveDropChoice("tcp:127.0.0.1:1"));
  PdfOpener saved = pdfOpener();
  // Throwing from the opener imitates memory running out during the build without using any up.
  pdfOpener() = [](std::string) -> Result<std::unique_ptr<pdfDoc>> { throw std::bad_alloc(); };
  std::vector<std::string> paths = {pathToUtf8(put("huge.pdf", "%PDF-1.4 many pages")),
                                    pathToUtf8(put("b.txt", "text"))};
  auto results = printDropped(cfg_, paths, "window");
  // This fixture does not restore the opener itself, so it is done before the first ASSERT that
  // could leave the test.
  pdfOpener() = saved;
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[0].Err);
  EXPECT_EQ(results[0].Err->message(),
            "Не хватило памяти, чтобы подготовить этикетки из этого файла. Закройте другие "
            "программы или разделите файл на несколько поменьше.");
  ASSERT_TRUE(results[1].Err);
  // A different message shows that the second file was handled on its own and did not inherit the
  // first one's error.
  EXPECT_NE(results[1].Err->message(), results[0].Err->message());
  std::vector<Json> h = history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0]["error"], results[0].Err->message());
  // The type was found before the opener threw, and the record keeps it.
  EXPECT_EQ(h[0]["type"], "pdf");
}

}  // namespace
}  // namespace dv
