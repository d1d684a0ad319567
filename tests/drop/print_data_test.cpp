/*
 * Checks buildDrop, which turns a file's bytes and a printer target into the data to send. Raw
 * printer files pass through untouched or are refused, pictures are placed on the label and
 * encoded, and PDF pages are rendered through an opener that the tests replace with a fake. The
 * outcome is read from the error and from the job, whose kind, page count and sizes can be filled
 * in even when the build fails, while its data is then empty.
 */
#include "drop/print_data.h"

#include <gtest/gtest.h>

#include "render/picture.h"
#include "render/png_file.h"

namespace dv {
namespace {

// Sizes and gap are in millimetres; a zero width or height means that no label size is set. The
// protocol is given twice, in the label settings and in the target.
dropTarget target(std::string protocol, double w, double h, int dpi = 203, bool flip = false,
                  double gap = 2) {
  return {
      "tcp:127.0.0.1:9", {w, h, gap, dpi, flip, protocol, 0}, "local", "window", protocol, "local"};
}

// A gray PNG of w × h points, all black.
std::string png(int w, int h) {
  std::vector<unsigned char> pix(static_cast<size_t>(w) * h, 0);
  return testing::grayPNG(w, h, pix.data());
}

// Most significant byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
void be32(std::string& s, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((v >> sh) & 0xFF);
}

// A PNG signature and header only: the size says w × h, there are no pixels.
std::string pngHeaderOnly(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  // The header's data is 13 bytes long: 4 for the width, 4 for the height and the 5 added below.
  be32(s, 13);
  s += "IHDR";
  be32(s, w);
  be32(s, h);
  // The explicit length is needed: without it the string would end at the first zero byte, after
  // one byte instead of five.
  s += std::string("\x08\x00\x00\x00\x00", 5);
  be32(s, 0);  // the checksum is not checked by the header reader
  be32(s, 0);
  s += "IEND";
  be32(s, 0);
  return s;
}

TEST(BuildDropRaw, SentExactlyAsRead) {
  std::string tspl =
      "\xEF\xBB\xBF\r\nSIZE 58 mm,40 mm\r\nCLS\r\nTEXT 1,1,\"1\",0,1,1,\"x\"\r\nPRINT 1,5\r\n";
  // The roll, dpi and flip given here contradict the file on purpose: none of them may alter raw
  // data, and the byte order mark stays too. The name says .txt, so the content decides. PRINT 1,5
  // counts as one page.
  DropBuild b = buildDrop("label.txt", tspl, target("tspl", 100, 150, 300, true));
  ASSERT_FALSE(b.error) << b.error->message();
  EXPECT_EQ(b.job.Kind, "tspl");
  EXPECT_EQ(b.job.Format, "tspl");
  EXPECT_EQ(b.job.Data, tspl);
  EXPECT_EQ(b.job.Pages, 1);
  EXPECT_TRUE(b.job.Sizes.empty());
  EXPECT_EQ(b.job.Warn, "");

  std::string zpl = "^XA^FDa^FS^XZ\n^XA^FDb^FS^XZ\n^XA^FDc^FS^XZ\n";
  b = buildDrop("three.zpl", zpl, target("zpl", 58, 40));
  ASSERT_FALSE(b.error);
  EXPECT_EQ(b.job.Data, zpl);
  EXPECT_EQ(b.job.Pages, 3);
}

// A refused job still says what the file is (Kind) and what the printer takes (Format), but holds
// no data.
TEST(BuildDropRaw, OtherLanguageOrUnknownIsRefused) {
  DropBuild b = buildDrop("a.zpl", "^XA^XZ", target("tspl", 58, 40));
  ASSERT_TRUE(b.error);
  EXPECT_EQ(b.error->message(),
            "Это файл для принтера ZPL, а принтер печатает TSPL. Если ваш принтер понимает ZPL, "
            "нажмите «Помочь с печатью» в окне Dorvanelle: переключим.");
  EXPECT_EQ(b.job.Data, "");
  EXPECT_EQ(b.job.Kind, "zpl");
  EXPECT_EQ(b.job.Format, "tspl");

  b = buildDrop("a.prn", "SIZE 58 mm,40 mm\r\n", target("zpl", 58, 40));
  ASSERT_TRUE(b.error);
  EXPECT_TRUE(
      b.error->message().starts_with("Это файл для принтера TSPL, а принтер печатает ZPL."));

  b = buildDrop("notes.txt", "hello", target("tspl", 58, 40));
  ASSERT_TRUE(b.error);
  EXPECT_EQ(
      b.error->message(),
      "Dorvanelle печатает PDF, PNG, JPG и файлы для принтера ZPL или TSPL, а этот файл не из "
      "них.");
  EXPECT_EQ(b.job.Kind, "unknown");
}

// Up to a millimetre's worth of dots larger than the label a picture prints
// at one pixel a dot; beyond that the whole of it is scaled down onto the
// label instead of being cut.
TEST(BuildDropPicture, ScaledDownOnlyBeyondOneMillimetre) {
  // At 203 dpi a millimetre is 8 dots, so 58×40 mm is 464×320 and the limit 472×328. At 300 dpi it
  // is 12 dots, which gives 696×480 and 708×492. One dot over on either side is enough: 473×10 is
  // scaled although it is very low.
  struct {
    int w, h, dpi;
    bool scaled;
  } cases[] = {
      {472, 328, 203, false}, {473, 10, 203, true},  {10, 329, 203, true},  {708, 492, 300, false},
      {709, 492, 300, true},  {708, 493, 300, true}, {100, 50, 203, false},
  };
  for (const auto& c : cases) {
    DropBuild b = buildDrop("logo.png", png(c.w, c.h), target("tspl", 58, 40, c.dpi));
    ASSERT_FALSE(b.error) << c.w << "x" << c.h;
    EXPECT_EQ(b.job.Kind, "png");
    EXPECT_EQ(b.job.Pages, 1);
    ASSERT_EQ(b.job.Sizes.size(), 1u);
    // The size reported is the label's, not the picture's, even for the 100×50 picture.
    EXPECT_EQ(b.job.Sizes[0], (sizeMM{58, 40}));
    EXPECT_EQ(b.job.Warn, "");
    EXPECT_EQ(b.job.Said,
              c.scaled ? "Уменьшил картинку, чтобы она поместилась на этикетку 58×40 мм." : "")
        << c.w << "x" << c.h << " at " << c.dpi;
  }
}

// One missing side is enough to ignore the label size: with width 0 the 480×320 picture gets 480 /
// 8 = 60 by 320 / 8 = 40 mm, whatever the height says. At 300 dpi the divisor is 12, and the
// height is no whole number.
TEST(BuildDropPicture, NaturalSizeWithoutLabelSize) {
  DropBuild b = buildDrop("p.png", png(480, 320), target("tspl", 0, 40));
  ASSERT_FALSE(b.error);
  EXPECT_EQ(b.job.Sizes[0], (sizeMM{60, 40}));
  EXPECT_TRUE(b.job.Data.starts_with("SIZE 60 mm,40 mm\r\nGAP 2 mm,0 mm\r\nDIRECTION 1\r\n"));
  b = buildDrop("p.png", png(480, 320), target("zpl", 0, 0, 300));
  ASSERT_FALSE(b.error);
  EXPECT_EQ(b.job.Sizes[0].W, 40);
  EXPECT_DOUBLE_EQ(b.job.Sizes[0].H, 320.0 / 12);
  // A row of 480 dots is 60 bytes, and 60 × 320 rows make 19200.
  EXPECT_TRUE(b.job.Data.starts_with("^XA^PW480^LL320^FO0,0^GFA,19200,19200,60,"))
      << b.job.Data.substr(0, 60);
}

TEST(BuildDropPicture, LabelSettingsReachTheEncoder) {
  // The flip shows as DIRECTION 0 instead of 1, and the row of 464 dots as 58 bytes.
  DropBuild b = buildDrop("p.png", png(464, 320), target("tspl", 58, 40, 203, true, 3.5));
  ASSERT_FALSE(b.error);
  EXPECT_TRUE(b.job.Data.starts_with(
      "SIZE 58 mm,40 mm\r\nGAP 3.5 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\n"
      "CLS\r\nBITMAP 0,0,58,320,0,"));
  EXPECT_TRUE(b.job.Data.ends_with("\r\nPRINT 1,1\r\n"));
  // An all-black picture: every TSPL bit is 0 (black).
  EXPECT_EQ(b.job.Data.find('\xFF'), std::string::npos);
  // The picture is smaller than the label at 300 dpi, yet width and length must be the label's: 58
  // × 12 = 696 and 40 × 12 = 480.
  b = buildDrop("p.png", png(464, 320), target("zpl", 58, 40, 300, true));
  ASSERT_FALSE(b.error);
  EXPECT_TRUE(b.job.Data.starts_with("^XA^POI^PW696^LL480^FO0,0^GFA,"));
  EXPECT_EQ(b.job.Format, "zpl");
}

TEST(BuildDropPicture, BrokenAndHugePictures) {
  const char* broken = "Картинка не открывается: возможно, файл повреждён.";
  const char* huge = "Картинка слишком большая: в ней больше 50 миллионов точек.";
  // The size is judged before decoding, so a picture over the limit is called too large even when
  // it has no pixels at all. 7072 × 7071 is 50,006,112, just over. 60000 × 60000 is 3.6 billion,
  // more than a signed 32-bit number holds. The JPEG's explicit length keeps the zero bytes in it.
  struct {
    const char* what;
    std::string name;
    std::string data;
    const char* error;
  } cases[] = {
      {"text named .png", "label.png", "just text", broken},
      {"cut png", "a.png", png(20, 20).substr(0, 60), broken},
      {"jpeg signature only", "a.jpg", "\xFF\xD8\xFF\xE0garbage", broken},
      // Exactly 50,000,000 points passes the size check and fails in the decoder.
      {"50,000,000 points", "a.png", pngHeaderOnly(10000, 5000), broken},
      {"more than 50,000,000 points", "a.png", pngHeaderOnly(7072, 7071), huge},
      // Beyond what the decoder itself takes: still too large, not damaged.
      {"60000 × 60000 points", "a.png", pngHeaderOnly(60000, 60000), huge},
      {"60000 × 60000 point JPEG", "a.jpg",
       std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\xEA\x60\xEA\x60\x03\x01\x22\x00\x02\x11"
                   "\x01\x03\x11\x01\xFF\xDA\x00\x02\xFF\xD9",
                   27),
       huge},
  };
  for (const auto& c : cases) {
    DropBuild b = buildDrop(c.name, c.data, target("tspl", 58, 40));
    ASSERT_TRUE(b.error) << c.what;
    EXPECT_EQ(b.error->message(), c.error) << c.what;
    EXPECT_EQ(b.job.Data, "") << c.what;
    EXPECT_EQ(b.job.Pages, 0) << c.what;
  }
}

// A PDF document of given page sizes whose pages render white.
class FakeDoc : public pdfDoc {
 public:
  // The counter belongs to the caller and must outlive the document. failPage counts from 0, so -1
  // matches no page.
  FakeDoc(std::vector<sizeMM> pages, int* closed, int failPage = -1)
      : pages_(std::move(pages)), closed_(closed), failPage_(failPage) {}
  int Count() const override { return static_cast<int>(pages_.size()); }
  sizeMM SizeMM(int i) const override { return pages_[i]; }
  // The call is counted before the failure check, so a failed page counts as drawn. Sizes are cut
  // down to whole points: 58 mm at 203 dpi is 463.5 and gives 463, a dot less than the label's
  // 464.
  Result<grayImage> Render(int page, int dpi) override {
    ++renders;
    if (page == failPage_) return fail(Error("страница 2 PDF не открылась"));
    grayImage g;
    g.W = static_cast<int>(pages_[page].W * dpi / 25.4);
    g.H = static_cast<int>(pages_[page].H * dpi / 25.4);
    g.Pix.assign(static_cast<size_t>(g.W) * g.H, 255);
    return g;
  }
  // Shared by all fake documents and not reset by the fixture, so a test sets it to 0 before
  // relying on it.
  static inline int renders = 0;  // pages drawn by any fake document
  // A document adds to the counter once, however often it is closed. Destroying it adds nothing,
  // so the tests prove that Close itself was called.
  void Close() override {
    if (!done_) ++*closed_;
    done_ = true;
  }

 private:
  std::vector<sizeMM> pages_;
  int* closed_;
  int failPage_;
  bool done_ = false;
};

// The opener is shared by the whole program, so it is saved before each test and put back after
// it. Left in place, the one set by pages() would point at a fixture that no longer exists.
class BuildDropPDF : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = pdfOpener(); }
  void TearDown() override { pdfOpener() = saved_; }
  void pages(std::vector<sizeMM> sizes, int failPage = -1) {
    // The sizes are captured by value, because the opener runs after pages() has returned. It also
    // records the bytes it was given.
    pdfOpener() = [this, sizes, failPage](std::string data) -> Result<std::unique_ptr<pdfDoc>> {
      opened_ = data;
      return std::make_unique<FakeDoc>(sizes, &closed_, failPage);
    };
  }
  std::string opened_;
  int closed_ = 0;

 private:
  PdfOpener saved_;
};

TEST_F(BuildDropPDF, PagesOfTheRollSizePrint) {
  pages({{58, 40}, {58, 40}, {58, 40}});
  DropBuild b = buildDrop("box.pdf", "%PDF-1.4 data", target("tspl", 58, 40));
  ASSERT_FALSE(b.error) << b.error->message();
  EXPECT_EQ(opened_, "%PDF-1.4 data");
  EXPECT_EQ(b.job.Pages, 3);
  EXPECT_EQ(b.job.Sizes, (std::vector<sizeMM>{{58, 40}, {58, 40}, {58, 40}}));
  // One header for the run of equal pages, three labels.
  EXPECT_TRUE(b.job.Data.starts_with("SIZE 58 mm,40 mm\r\nGAP 2 mm,0 mm\r\nDIRECTION 1\r\n"));
  size_t labels = 0;
  for (size_t at = b.job.Data.find("PRINT 1,1"); at != std::string::npos;
       at = b.job.Data.find("PRINT 1,1", at + 1))
    ++labels;
  EXPECT_EQ(labels, 3u);
  EXPECT_EQ(closed_, 1);
}

// Pages smaller than the roll are refused too. The check follows the reading of the sizes, so the
// job still lists them, and the document must be closed on this path as well.
TEST_F(BuildDropPDF, PagesThatDoNotFitTheRollAreRefused) {
  pages({{58, 40}, {58, 40}, {58, 40}});
  DropBuild b = buildDrop("box.pdf", "%PDF-", target("tspl", 100, 150));
  ASSERT_TRUE(b.error);
  EXPECT_EQ(b.error->message(),
            "В принтере рулон 100×150 мм, а этикетки 58×40 мм. Поменяйте рулон или размер в "
            "настройках принтера.");
  EXPECT_EQ(b.job.Pages, 3);
  EXPECT_EQ(b.job.Sizes.size(), 3u);
  EXPECT_EQ(b.job.Data, "");
  EXPECT_EQ(closed_, 1);
}

// At 300 dpi the pages are 100 × 12 = 1200 by 1800 dots and 696 by 480, and the flip command is
// repeated for both labels.
TEST_F(BuildDropPDF, NoRollSizeNoCheck) {
  pages({{100, 150}, {58, 40}});
  DropBuild b = buildDrop("mix.pdf", "%PDF-", target("zpl", 0, 0, 300, true));
  ASSERT_FALSE(b.error);
  // Each label takes its own page's size.
  EXPECT_TRUE(b.job.Data.starts_with("^XA^POI^PW1200^LL1800^FO0,0^GFA,"));
  EXPECT_NE(b.job.Data.find("^XA^POI^PW696^LL480^FO0,0^GFA,"), std::string::npos);
}

TEST_F(BuildDropPDF, EmptyDocumentAndRenderFailure) {
  pages({});
  DropBuild b = buildDrop("empty.pdf", "%PDF-", target("tspl", 58, 40));
  ASSERT_TRUE(b.error);
  EXPECT_EQ(b.error->message(), "В PDF нет ни одной страницы.");
  EXPECT_EQ(b.job.Pages, 0);
  EXPECT_TRUE(b.job.Sizes.empty());
  EXPECT_EQ(closed_, 1);

  // The first page renders and the second fails; the finished label must not be left in the data.
  // The close counter runs on from the first document, hence 2 below.
  pages({{58, 40}, {58, 40}}, 1);
  b = buildDrop("two.pdf", "%PDF-", target("tspl", 58, 40));
  ASSERT_TRUE(b.error);
  EXPECT_EQ(b.error->message(), "страница 2 PDF не открылась");
  EXPECT_EQ(b.job.Data, "");
  EXPECT_EQ(b.job.Pages, 2);
  EXPECT_EQ(closed_, 2);
}

TEST_F(BuildDropPDF, OpenerErrorIsPassedOnUnchanged) {
  pdfOpener() = [](std::string) -> Result<std::unique_ptr<pdfDoc>> { return fail(errPdfPassword); };
  DropBuild b = buildDrop("secret.pdf", "%PDF-", target("tspl", 58, 40));
  ASSERT_TRUE(b.error);
  // The error keeps its identity, not just its text, so a caller can still tell a password from
  // other failures.
  EXPECT_TRUE(b.error->is(errPdfPassword));
  EXPECT_EQ(b.error->message(), errPdfPassword.message());
  EXPECT_EQ(b.job.Kind, "pdf");
}

// Documents whose labels would not fit in memory, or that name more pages than
// anyone prints at once, are refused before a page is drawn.
TEST_F(BuildDropPDF, TooManyLabelsOrTooMuchDataIsRefused) {
  // The second case is worked out from the sizes alone: 209.9 mm at 12 dots is 315 bytes a row,
  // times 3564 rows, times two hex digits a byte, is 2,245,320 bytes a page. 240 pages make
  // 538,876,800 bytes, or 514 MB.
  struct Case {
    std::vector<sizeMM> sizes;
    std::string protocol;
    int dpi;
    std::string want;
  } cases[] = {
      {std::vector<sizeMM>(1001, {58, 40}), "tspl", 203,
       "В PDF 1001 страниц, а Dorvanelle печатает из одного файла не больше 1000 этикеток. "
       "Разделите PDF на несколько файлов поменьше."},
      {std::vector<sizeMM>(240, {209.9, 297}), "zpl", 300,
       "Из этого PDF для принтера получится 514 МБ, а Dorvanelle отправляет не больше 512 МБ за "
       "раз. Разделите PDF на несколько файлов поменьше."},
  };
  for (const auto& c : cases) {
    pages(c.sizes);
    FakeDoc::renders = 0;
    // No roll size is set, so the refusal cannot come from the check against the roll.
    DropBuild b = buildDrop("many.pdf", "%PDF-", target(c.protocol, 0, 0, c.dpi));
    ASSERT_TRUE(b.error) << c.sizes.size();
    EXPECT_EQ(b.error->message(), c.want);
    EXPECT_EQ(b.job.Pages, static_cast<int>(c.sizes.size()));
    EXPECT_EQ(b.job.Data, "");
    EXPECT_EQ(FakeDoc::renders, 0);
  }
  // 1000 labels print.
  pages(std::vector<sizeMM>(1000, {58, 40}));
  DropBuild b = buildDrop("many.pdf", "%PDF-", target("tspl", 58, 40));
  EXPECT_FALSE(b.error);
  EXPECT_EQ(b.job.Pages, 1000);
}

}  // namespace
}  // namespace dv
