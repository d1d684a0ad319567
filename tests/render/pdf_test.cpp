// PDF documents through the real PDFium library of this build.
#include "render/pdf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/env.h"
#include "render/pdfium_blob.h"
#include "render/pdfium_library.h"
#include "render/tspl.h"
#include "render/zpl.h"
#include "render_fixtures.h"
#include "self_process.h"

namespace dv {
namespace {

using testing::fixture;

class Pdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setEnv("LOCALAPPDATA", testing::tempDir("pdf-lib")); }
  void SetUp() override {
    if (embeddedPdfiumSha256().empty()) GTEST_SKIP() << "this build carries no PDFium";
  }

  static std::unique_ptr<pdfDoc> open(const std::string& name) {
    auto doc = openPDFium(fixture(name));
    EXPECT_TRUE(doc.has_value()) << name << ": " << (doc ? "" : doc.error().message());
    return doc ? std::move(*doc) : nullptr;
  }
};

TEST_F(Pdf, SizesOfPages) {
  struct Case {
    const char* file;
    std::vector<sizeMM> sizes;
  } cases[] = {
      {"label-58x40.pdf", {{58, 40}}},
      {"a4.pdf", {{209.9, 297}}},
      {"mixed.pdf", {{58, 40}, {58, 40}, {100, 150}, {58, 40}}},
      {"no-size.pdf", {{58, 40}, {0, 0}}},
      {"zero-pages.pdf", {}},
  };
  for (const auto& c : cases) {
    auto doc = open(c.file);
    ASSERT_TRUE(doc) << c.file;
    EXPECT_EQ(doc->Count(), static_cast<int>(c.sizes.size())) << c.file;
    EXPECT_EQ(pdfSizes(*doc), c.sizes) << c.file;
  }
}

TEST_F(Pdf, RenderSizes) {
  auto doc = open("label-58x40.pdf");
  ASSERT_TRUE(doc);
  auto at203 = doc->Render(0, 203);
  auto at300 = doc->Render(0, 300);
  ASSERT_TRUE(at203 && at300);
  EXPECT_EQ(at203->W, 464);
  EXPECT_EQ(at203->H, 320);
  EXPECT_EQ(at300->W, 686);
  EXPECT_EQ(at300->H, 473);
  // At 300 dpi the page is centred on the 696 × 480 dot label.
  std::string zpl = *pdfToZPL(*doc, pdfSizes(*doc), 300, false);
  EXPECT_TRUE(zpl.starts_with("^XA^PW696^LL480^FO0,0^GFA,41760,41760,87,")) << zpl.substr(0, 60);
  // The conversion draws the page onto the label itself; the same bits as the
  // page's raster fitted to the label.
  std::string fitted;
  zplLabel(fitted, *at300, 696, 480, 1, false);
  EXPECT_TRUE(zpl == fitted);
}

// The rendered label against poppler's rendering of the same page at 203 dpi,
// both thresholded: the renderers differ only along edges (anti-aliasing,
// glyph outlines), so every pixel that differs must have a pixel of its own
// colour within two pixels in the reference.
TEST_F(Pdf, RenderMatchesPoppler) {
  auto doc = open("label-58x40.pdf");
  ASSERT_TRUE(doc);
  auto page = doc->Render(0, 203);
  ASSERT_TRUE(page.has_value());
  grayImage got = fitLabel(*page, 464, 320);
  grayImage want = testing::readNetpbm(fixture("label-58x40-203.pbm"));
  ASSERT_EQ(want.W, 464);
  ASSERT_EQ(want.H, 320);
  int differ = 0, black = 0;
  for (int y = 0; y < 320; y++)
    for (int x = 0; x < 464; x++) {
      uint8_t v = got.Pix[y * 464 + x];
      black += v == 0;
      if (v == want.Pix[y * 464 + x]) continue;
      differ++;
      bool near = false;
      for (int dy = -2; dy <= 2 && !near; dy++)
        for (int dx = -2; dx <= 2 && !near; dx++) {
          int yy = y + dy, xx = x + dx;
          near = yy >= 0 && yy < 320 && xx >= 0 && xx < 464 && want.Pix[yy * 464 + xx] == v;
        }
      ASSERT_TRUE(near) << "pixel " << x << "," << y << " differs away from any edge";
    }
  EXPECT_GT(black, 464 * 320 / 20);        // the label really has ink on it
  EXPECT_LT(differ, 464 * 320 * 5 / 100);  // and nearly all pixels agree
}

TEST_F(Pdf, RunsOfEqualSizesShareHeaders) {
  auto doc = open("mixed.pdf");
  ASSERT_TRUE(doc);
  auto sizes = pdfSizes(*doc);
  auto tspl = pdfToTSPL(*doc, sizes, 203, false, 2);
  ASSERT_TRUE(tspl.has_value()) << tspl.error().message();
  auto count = [&](const std::string& s) {
    size_t n = 0;
    for (size_t p = tspl->find(s); p != std::string::npos; p = tspl->find(s, p + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("SIZE "), 3u);
  EXPECT_EQ(count("SIZE 58 mm,40 mm\r\n"), 2u);
  EXPECT_EQ(count("SIZE 100 mm,150 mm\r\n"), 1u);
  EXPECT_EQ(count("BITMAP 0,0,58,320,0,"), 3u);
  EXPECT_EQ(count("BITMAP 0,0,100,1200,0,"), 1u);
  // The same document page by page, encoded by hand.
  std::string want;
  tsplHead(want, false, 58, 40, 2);
  for (int i : {0, 1}) tsplLabel(want, *doc->Render(i, 203), 464, 320, 1);
  tsplHead(want, false, 100, 150, 2);
  tsplLabel(want, *doc->Render(2, 203), 800, 1200, 1);
  tsplHead(want, false, 58, 40, 2);
  tsplLabel(want, *doc->Render(3, 203), 464, 320, 1);
  EXPECT_EQ(*tspl, want);

  auto zpl = pdfToZPL(*doc, sizes, 203, true);
  ASSERT_TRUE(zpl.has_value());
  std::string wantZ;
  for (int i = 0; i < 4; i++)
    zplLabel(wantZ, *doc->Render(i, 203), i == 2 ? 800 : 464, i == 2 ? 1200 : 320, 1, true);
  EXPECT_EQ(*zpl, wantZ);
}

// A document drawn on at most `lanes` lanes.
class fewLanes final : public pdfPages {
 public:
  fewLanes(pdfPages& doc, int lanes) : doc_(doc), lanes_(lanes) {}
  int Count() const override { return doc_.Count(); }
  Result<grayImage> Render(int page, int dpi) override { return doc_.Render(page, dpi); }
  sizeMM SizeMM(int page) const override { return doc_.SizeMM(page); }
  int Lanes() const override { return std::min(lanes_, doc_.Lanes()); }
  Result<grayImage> RenderOn(int lane, int page, int dpi) override {
    return doc_.RenderOn(lane, page, dpi);
  }
  Result<grayView> RenderInPlace(int lane, int page, int dpi, int W, int H,
                                 grayImage& own) override {
    return doc_.RenderInPlace(lane, page, dpi, W, H, own);
  }
  Result<grayView> RenderPlaced(int lane, const labelPlace& place, int dpi, int W, int H,
                                grayImage& own) override {
    return doc_.RenderPlaced(lane, place, dpi, W, H, own);
  }

 private:
  pdfPages& doc_;
  int lanes_;
};

// The labels given one by one are the bytes of the whole document encoded
// page by page on one lane, each piece one label (with its run's header),
// whatever the lanes and however slowly the printer takes them.
TEST_F(Pdf, StreamGivesTheWholeLabelByLabel) {
  for (const char* name : {"mixed.pdf", "labels-50.pdf", "barcode-rl-code128.pdf",
                           "barcode-gs-ean13.pdf", "barcode-form-code128-turned.pdf"}) {
    auto doc = open(name);
    ASSERT_TRUE(doc);
    auto sizes = pdfSizes(*doc);
    for (bool zpl : {false, true}) {
      for (int dpi : {203, 300}) {
        std::string want;
        for (size_t i = 0; i < sizes.size(); i++) {
          int W = mmToDots(sizes[i].W, dpi), H = mmToDots(sizes[i].H, dpi);
          auto page = doc->Render(static_cast<int>(i), dpi);
          ASSERT_TRUE(page);
          if (zpl) {
            zplLabel(want, *page, W, H, 1, true);
          } else {
            if (i == 0 || !(sizes[i] == sizes[i - 1]))
              tsplHead(want, false, sizes[i].W, sizes[i].H, 2);
            tsplLabel(want, *page, W, H, 1);
          }
        }
        auto whole = zpl ? pdfToZPL(*doc, sizes, dpi, true) : pdfToTSPL(*doc, sizes, dpi, false, 2);
        ASSERT_TRUE(whole) << whole.error().message();
        EXPECT_TRUE(*whole == want) << name << (zpl ? " zpl " : " tspl ") << dpi;
        for (int lanes : {1, 2, 3, 8}) {
          SCOPED_TRACE(::testing::Message() << name << (zpl ? " zpl " : " tspl ") << dpi << " dpi, "
                                            << lanes << " lanes");
          fewLanes pages(*doc, lanes);
          auto stream = streamPDF(pages, pagesAsTheyAre(sizes), dpi, zpl, zpl, 2);
          ASSERT_TRUE(stream) << stream.error().message();
          std::string got;
          std::vector<size_t> ends;
          for (size_t i = 0;; i++) {
            auto piece = (*stream)->Next();
            ASSERT_TRUE(piece) << piece.error().message();
            if (piece->empty()) break;
            got += *piece;
            ends.push_back(got.size());
            EXPECT_EQ((*stream)->Given(), i + 1);
            // A slow printer: the lanes wait at the window's end.
            if (lanes == 2 && i < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          EXPECT_TRUE(got == want) << got.size() << " bytes, " << want.size() << " wanted";
          EXPECT_EQ(ends, (*stream)->Ends());
          auto planned = pdfLabelEnds(pagesAsTheyAre(sizes), dpi, zpl, zpl, 2);
          ASSERT_TRUE(planned);
          EXPECT_EQ(*planned, ends);
        }
      }
    }
  }
}

// A reader that stops early ends the stream at once; the document can
// draw again.
TEST_F(Pdf, StreamEndedEarly) {
  auto doc = open("labels-50.pdf");
  ASSERT_TRUE(doc);
  auto sizes = pdfSizes(*doc);
  {
    auto stream = streamPDF(*doc, pagesAsTheyAre(sizes), 203, false, false, 2);
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->Next());
  }
  EXPECT_TRUE(pdfToTSPL(*doc, sizes, 203, false, 2));
}

TEST_F(Pdf, PageWithoutSizeIsNotALabel) {
  auto doc = open("no-size.pdf");
  ASSERT_TRUE(doc);
  auto r = doc->Render(1, 203);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "страница 2 размером 0×0 мм — это не этикетка");
  auto tspl = pdfToTSPL(*doc, pdfSizes(*doc), 203, false, 2);
  ASSERT_FALSE(tspl.has_value());
  EXPECT_EQ(tspl.error().message(), "страница 2 размером 0×0 мм — это не этикетка");
}

TEST_F(Pdf, TooManyPixels) {
  auto doc = open("a4.pdf");
  ASSERT_TRUE(doc);
  // A4 at 203 dpi is fine; at 3000 dpi it is 70 million pixels.
  EXPECT_TRUE(doc->Render(0, 203).has_value());
  auto r = doc->Render(0, 3000);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "страница 1 размером 210×297 мм — это не этикетка");
}

// A 1.6 KB file whose page tree names one page 65536 times: refused from its
// page count, before anything is drawn.
TEST_F(Pdf, PageTreeThatRepeatsItself) {
  auto doc = open("page-tree-65536.pdf");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Count(), 65536);
  auto sizes = pdfSizes(*doc);
  for (bool zpl : {false, true}) {
    auto out = zpl ? pdfToZPL(*doc, sizes, 203, false) : pdfToTSPL(*doc, sizes, 203, false, 2);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message(),
              "В PDF 65536 страниц, а Dorvanelle печатает из одного файла не больше 1000 "
              "этикеток. Разделите PDF на несколько файлов поменьше.");
  }
}

TEST_F(Pdf, BadDocuments) {
  std::string label = fixture("label-58x40.pdf");
  struct Case {
    const char* what;
    std::string data;
    const Error& want;
  } cases[] = {
      {"password", fixture("password.pdf"), errPdfPassword},
      {"truncated", label.substr(0, label.size() / 2), errPdfDamaged},
      {"empty", "", errPdfDamaged},
      {"not a pdf", "%PDF-1.4 garbage garbage", errPdfDamaged},
  };
  for (const auto& c : cases) {
    auto doc = openPDFium(c.data);
    ASSERT_FALSE(doc.has_value()) << c.what;
    EXPECT_TRUE(doc.error().is(c.want)) << c.what << ": " << doc.error().message();
  }
  // A failed open leaves the document lock free.
  EXPECT_TRUE(open("label-58x40.pdf"));
}

TEST_F(Pdf, OneDocumentAtATime) {
  auto first = open("label-58x40.pdf");
  ASSERT_TRUE(first);
  std::atomic<bool> opened{false};
  std::thread second([&] {
    auto doc = openPDFium(fixture("a4.pdf"));
    opened = true;
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)->Count(), 1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(opened.load());  // waits while the first is open
  first->Close();
  first->Close();  // a second Close does nothing
  second.join();
  EXPECT_TRUE(opened.load());
}

// A fault inside the library (here a bitmap handle pointing past its memory)
// fails that one call; the library then starts afresh and the handles it gave
// out before are ignored, not used.
TEST_F(Pdf, LibraryStartsAfreshAfterAFault) {
  auto doc = open("label-58x40.pdf");
  ASSERT_TRUE(doc);
  const pdfium::api& api = pdfiumApi();
  pdfium::BITMAP bm = api.BitmapCreate(8, 8, 0);
  ASSERT_NE(bm, nullptr);
  auto bad = reinterpret_cast<pdfium::BITMAP>(
      (reinterpret_cast<uintptr_t>(bm) & ~uintptr_t{0xFFFFFFFF}) | 0xFFFFFF00u);
  EXPECT_EQ(api.BitmapGetStride(bad), 0);
  EXPECT_EQ(api.BitmapGetStride(bm), 0);  // from before the fault: ignored
  EXPECT_FALSE(doc->Render(0, 203).has_value());
  doc->Close();
  EXPECT_EQ(api.GetLastError(), 0u);  // no stale error

  auto fresh = open("label-58x40.pdf");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Count(), 1);
  EXPECT_TRUE(fresh->Render(0, 203).has_value());
  fresh->Close();
  EXPECT_TRUE(openPDFium(fixture("password.pdf")).error().is(errPdfPassword));
}

// Run as a child by FaultsOfTheProgramAreNotSwallowed: with the library's
// fault handler in place, faults as DV_PDF_FAULT says. Exit status 3: the
// child could not get that far.
TEST(PdfFaultChild, Fault) {
  std::string how = getEnv("DV_PDF_FAULT");
  if (how.empty()) GTEST_SKIP() << "only as a child process";
  auto doc = openPDFium(fixture("label-58x40.pdf"));
  if (!doc || !(*doc)->Render(0, 203)) std::_Exit(3);
  const pdfium::api& api = pdfiumApi();
  pdfium::BITMAP bm = api.BitmapCreate(8, 8, 0);
  auto* px = bm ? static_cast<volatile uint8_t*>(api.BitmapGetBuffer(bm)) : nullptr;
  if (!px) std::_Exit(3);
  if (how == "null") {
    volatile uint8_t* nowhere = nullptr;
    std::_Exit(*nowhere);
  }
  // The program itself reading far past the library's memory, inside the
  // reservation: a fault of the program, not of a library call.
  std::_Exit(px[size_t{1} << 30]);
}

// The library traps only faults of its own calls: a fault of the program,
// even one inside the library's memory reservation, still ends the program.
TEST_F(Pdf, FaultsOfTheProgramAreNotSwallowed) {
  for (const char* how : {"null", "reservation"}) {
    auto child = testing::startSelf(
        "PdfFaultChild.Fault",
        {std::string("DV_PDF_FAULT=") + how, "LOCALAPPDATA=" + getEnv("LOCALAPPDATA")});
    int status = testing::waitChild(child);
    EXPECT_NE(status, 0) << how;
    EXPECT_NE(status, 3) << how;
  }
}

TEST(PdfWithoutLibrary, UserSeesTheHelpText) {
  if (!embeddedPdfiumSha256().empty()) GTEST_SKIP() << "this build carries PDFium";
  auto doc = openPDFium(fixture("label-58x40.pdf"));
  ASSERT_FALSE(doc.has_value());
  EXPECT_TRUE(doc.error().is(errPdfLibrary));
  EXPECT_EQ(pdfInit().error().message(), "в этой сборке нет pdfium.dll");
}

TEST(PdfSizeCheck, Mismatch) {
  struct Case {
    std::vector<sizeMM> sizes;
    double w, h;
    std::string want;
  } cases[] = {
      {{{58, 40}}, 58, 40, ""},
      {{{58.9, 40.5}}, 58, 40, ""},
      {{{59, 41}}, 58, 40, ""},  // exactly 1 mm fits
      {{{39.1, 20}}, 38.1, 20, ""},
      {{{59.1, 40}},
       58,
       40,
       "В принтере рулон 58×40 мм, а этикетки 59.1×40 мм. Поменяйте рулон или размер в настройках "
       "принтера."},
      {{{58, 40}, {100, 150}, {100, 150}},
       58,
       40,
       "В принтере рулон 58×40 мм, а этикетки 100×150 мм. Поменяйте рулон или размер в настройках "
       "принтера."},
      {{{209.9, 297}, {100, 150}, {100, 120}, {58, 40}},
       58,
       40,
       "В принтере рулон 58×40 мм, а этикетки 100×120, 100×150, 209.9×297 мм. Поменяйте рулон или "
       "размер в настройках принтера."},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeMismatch(c.sizes, c.w, c.h), c.want);
}

// Each lane holds one label: every core draws at any resolution, only labels
// beyond a lane's share get two lanes, and a one-core process never a second.
TEST(PdfLanes, EveryCoreDrawsUpToALanesShare) {
  struct Case {
    int available;
    size_t pages;
    int64_t dots;
    int want;
  } cases[] = {
      {8, 50, 464 * 320, 8},      // 58 × 40 mm at 203 dpi
      {8, 50, 800 * 1200, 8},     // 100 × 150 mm at 203 dpi
      {15, 50, 1181 * 1771, 15},  // 100 × 150 mm at 300 dpi: every core
      {16, 50, 2480 * 3508, 16},  // A4 at 300 dpi
      {8, 50, 60000000, 2},       // the largest page there may be
      {2, 50, 464 * 320, 2},      // the cores
      {1, 50, 1200 * 1800, 1},    // one core
      {0, 50, 464 * 320, 1},      // a document without lanes still draws
      {8, 3, 464 * 320, 3},       // the pages
      {8, 1, 800 * 1200, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pdfLanes(c.available, c.pages, c.dots), c.want)
        << c.available << " lanes, " << c.pages << " pages, " << c.dots << " dots";
}

}  // namespace
}  // namespace dv
