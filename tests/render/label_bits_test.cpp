#include "render/label_bits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>

#include "base/format.h"
#include "render/pdf.h"
#include "render/raster.h"
#include "render/tspl.h"
#include "render/zpl.h"

namespace dv {
namespace {

const char* levelName(simdLevel l) {
  switch (l) {
    case simdLevel::plain:
      return "plain";
    case simdLevel::sse2:
      return "SSE2";
    case simdLevel::ssse3:
      return "SSSE3";
    case simdLevel::avx2:
      return "AVX2";
  }
  return "?";
}

// The vector levels this processor runs; SSE2 is on every x86-64 processor.
std::vector<simdLevel> vectorLevels() {
  std::vector<simdLevel> out;
  for (simdLevel l : {simdLevel::sse2, simdLevel::ssse3, simdLevel::avx2})
    if (simdRuns(l)) out.push_back(l);
  return out;
}

TEST(LabelBits, LevelsOfThisProcessor) {
#if defined(__x86_64__)
  EXPECT_TRUE(simdRuns(simdLevel::sse2));
  EXPECT_NE(bestSimd(), simdLevel::plain);
#endif
  EXPECT_TRUE(simdRuns(bestSimd()));
  EXPECT_TRUE(simdRuns(simdLevel::plain));
}

TEST(LabelBits, PlainPackingAndDigits) {
  // 127 is dark, 128 light; the first pixel is the most significant bit.
  const uint8_t row[16] = {127, 128, 0, 255, 255, 255, 255, 0, 1, 1, 1, 1, 200, 200, 200, 200};
  uint8_t light[2], dark[2];
  packBits(row, 2, light, true, simdLevel::plain);
  packBits(row, 2, dark, false, simdLevel::plain);
  EXPECT_EQ(light[0], 0x5E);  // 0101 1110
  EXPECT_EQ(light[1], 0x0F);
  EXPECT_EQ(dark[0], 0xA1);
  EXPECT_EQ(dark[1], 0xF0);
  const uint8_t bytes[] = {0x00, 0x09, 0x0A, 0xF0, 0xFF, 0x5E};
  char digits[12];
  hexDigits(bytes, 6, digits, simdLevel::plain);
  EXPECT_EQ(std::string(digits, 12), "00090AF0FF5E");
}

// Rows of 8 × n pixels, each in a buffer of exactly that size so that a read
// beyond the row shows under the address sanitizer.
struct rowCase {
  std::string what;
  std::vector<uint8_t> px;
};

std::vector<rowCase> rowCases() {
  std::vector<rowCase> cases;
  std::mt19937 rnd(7);
  const uint8_t near[] = {0, 126, 127, 128, 129, 255};
  for (int n : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 150}) {
    rowCase r{format("around the threshold, %d bytes", n), std::vector<uint8_t>(8 * n)};
    for (uint8_t& p : r.px) p = rnd() % 2 ? near[rnd() % 6] : static_cast<uint8_t>(rnd());
    cases.push_back(r);
    cases.push_back({format("white, %d bytes", n), std::vector<uint8_t>(8 * n, 255)});
    cases.push_back({format("black, %d bytes", n), std::vector<uint8_t>(8 * n, 0)});
  }
  // One dot in a white row and one gap in a black row, at every position of
  // two blocks of 64 and the tail after them: where whole white blocks are
  // recognised, their edges.
  for (int n : {9, 19}) {
    for (int at = 0; at < 8 * n; at++) {
      rowCase dot{format("127 at %d of %d bytes", at, n), std::vector<uint8_t>(8 * n, 128)};
      dot.px[at] = 127;
      cases.push_back(dot);
      rowCase gap{format("128 at %d in black of %d bytes", at, n), std::vector<uint8_t>(8 * n, 0)};
      gap.px[at] = 128;
      cases.push_back(gap);
    }
  }
  return cases;
}

TEST(LabelBits, PackingIsTheSameAtEveryLevel) {
  for (const rowCase& c : rowCases()) {
    int n = static_cast<int>(c.px.size() / 8);
    for (bool light : {false, true}) {
      std::vector<uint8_t> want(n);
      packBits(c.px.data(), n, want.data(), light, simdLevel::plain);
      for (simdLevel l : vectorLevels()) {
        std::vector<uint8_t> got(n, 0x5A);
        packBits(c.px.data(), n, got.data(), light, l);
        ASSERT_EQ(got, want) << c.what << (light ? ", light bits" : ", dark bits") << ", "
                             << levelName(l);
      }
    }
  }
}

TEST(LabelBits, DigitsAreTheSameAtEveryLevel) {
  std::mt19937 rnd(11);
  for (int n = 0; n <= 160; n++) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rnd());
    if (n > 3) bytes[0] = 0x00, bytes[1] = 0xFF, bytes[2] = 0x9A, bytes[3] = 0xA9;
    std::string want;
    for (uint8_t b : bytes) want += format("%02X", b);
    for (simdLevel l : {simdLevel::plain, simdLevel::sse2, simdLevel::ssse3, simdLevel::avx2}) {
      if (!simdRuns(l)) continue;
      std::vector<char> got(2 * n);  // exactly the digits: no room to spill into
      hexDigits(bytes.data(), n, got.data(), l);
      ASSERT_EQ(std::string(got.begin(), got.end()), want) << n << " bytes, " << levelName(l);
    }
  }
}

// Whole labels at every level against fitting, thresholding and packing one
// after the other: widths off the blocks of 8, 16 and 64, odd offsets,
// images smaller and larger than the label, rows read at a padded stride.
TEST(LabelBits, LabelsAreTheSameAtEveryLevel) {
  struct Case {
    int imgW, imgH, W, H;
  } cases[] = {
      {1181, 12, 1200, 14},  // a 300 dpi page on its label: 9 dots in, 1 down
      {1200, 5, 1200, 5},   {463, 5, 463, 5}, {465, 3, 465, 3}, {127, 4, 128, 4}, {129, 4, 128, 4},
      {200, 30, 130, 20},   {64, 2, 64, 2},   {65, 3, 71, 3},   {17, 3, 461, 9},  {0, 0, 16, 2},
      {8, 8, 0, 0},         {1, 1, 1, 1},     {71, 2, 77, 2},   {80, 3, 79, 3},
  };
  std::mt19937 rnd(5);
  for (const auto& c : cases) {
    // The rows at a stride 13 bytes wider, the extra bytes black: reading
    // them would show.
    const int stride = c.imgW + 13;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * c.imgH, 0);
    grayImage img{c.imgW, c.imgH, {}};
    for (int y = 0; y < c.imgH; y++)
      for (int x = 0; x < c.imgW; x++) {
        // Mostly paper with dark runs, so that white blocks and mixed ones meet.
        uint8_t v = (x / 5 + y) % 7 == 0 ? static_cast<uint8_t>(rnd() % 256) : 255;
        if (x % 97 == 3) v = 127;
        rows[static_cast<size_t>(y) * stride + x] = v;
        img.Pix.push_back(v);
      }
    grayView view{rows.data(), c.imgW, c.imgH, stride};
    for (bool blackIsOne : {false, true}) {
      std::string bytes = packRows(fitLabel(img, c.W, c.H), blackIsOne).Bytes;
      std::string hex;
      for (unsigned char b : bytes) hex += format("%02X", b);
      for (simdLevel l : {simdLevel::plain, simdLevel::sse2, simdLevel::ssse3, simdLevel::avx2}) {
        if (!simdRuns(l)) continue;
        for (bool asHex : {false, true}) {
          const std::string& want = asHex ? hex : bytes;
          ASSERT_EQ(labelBitsSize(c.W, c.H, asHex), want.size());
          std::vector<char> got(want.size());
          writeLabelBits(got.data(), view, c.W, c.H, blackIsOne, asHex, l);
          ASSERT_EQ(std::string(got.begin(), got.end()), want)
              << c.imgW << "x" << c.imgH << " on " << c.W << "x" << c.H << ", " << levelName(l)
              << (asHex ? ", hex" : "") << (blackIsOne ? ", ZPL" : ", TSPL");
        }
      }
    }
  }
}

// A label is written into its place only when the place is its size.
TEST(LabelBits, LabelWrittenInPlaceOnlyWhenItFits) {
  grayImage img{30, 10, std::vector<uint8_t>(300, 0)};
  const int W = 37, H = 12;
  for (bool zpl : {false, true}) {
    std::string want;
    if (zpl)
      zplLabel(want, img, W, H, 1, true);
    else
      tsplLabel(want, img, W, H, 1);
    ASSERT_EQ(want.size(), zpl ? zplLabelSize(W, H, true) : tsplLabelSize(W, H));
    for (size_t room : {want.size() - 1, want.size() + 1, want.size()}) {
      std::string out(want.size() + 1, 'z');
      bool ok = zpl ? zplLabelAt(out.data(), room, viewOf(img), W, H, 1, true)
                    : tsplLabelAt(out.data(), room, viewOf(img), W, H, 1);
      if (room != want.size()) {
        EXPECT_FALSE(ok) << room;
        EXPECT_EQ(out, std::string(want.size() + 1, 'z')) << "nothing written for " << room;
      } else {
        EXPECT_TRUE(ok);
        EXPECT_EQ(out, want + "z");
      }
    }
  }
}

// Appending keeps what is there and adds exactly the label, also when the
// text has to grow several times.
TEST(LabelBits, AppendedLabelsFollowEachOther) {
  grayImage img{9, 3, std::vector<uint8_t>(27, 0)};
  std::string buf = "head";
  std::string one;
  tsplLabel(one, img, 9, 3, 1);
  for (int i = 0; i < 40; i++) tsplLabel(buf, img, 9, 3, 1);
  std::string want = "head";
  for (int i = 0; i < 40; i++) want += one;
  EXPECT_EQ(buf, want);
}

// Pages of a document stand-in, drawn on three lanes at once: either lent
// already placed on the label (as the PDF library does) or as rasters that
// the encoder centres. Page `failing` (from 0) cannot be drawn.
class lanePages : public pdfPages {
 public:
  lanePages(std::vector<sizeMM> sizes, bool lend, int failing)
      : sizes_(std::move(sizes)), lend_(lend), failing_(failing) {}
  int Count() const override { return static_cast<int>(sizes_.size()); }
  sizeMM SizeMM(int page) const override { return sizes_[page]; }
  int Lanes() const override { return 3; }
  Result<grayImage> Render(int page, int dpi) override {
    if (page == failing_) return fail(errorf("страница %d PDF не открылась", page + 1));
    // A little smaller than the label, with a pattern of its own.
    int W = mmToDots(sizes_[page].W, dpi) - 3 - page % 4, H = mmToDots(sizes_[page].H, dpi) - 2;
    grayImage img{W, H, std::vector<uint8_t>(static_cast<size_t>(W) * H, 255)};
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if ((x * 7 + y * 3 + page) % 11 < 3 || x == y) img.Pix[y * W + x] = 40;
    return img;
  }
  Result<grayView> RenderInPlace(int lane, int page, int dpi, int W, int H,
                                 grayImage& own) override {
    if (!lend_) return pdfPages::RenderInPlace(lane, page, dpi, W, H, own);
    auto img = Render(page, dpi);
    if (!img) return fail(img.error());
    placed_[lane] = fitLabel(*img, W, H);
    return viewOf(placed_[lane]);
  }

 private:
  std::vector<sizeMM> sizes_;
  bool lend_;
  int failing_;
  grayImage placed_[3];
};

TEST(LabelBits, DocumentsOnSeveralLanes) {
  std::vector<sizeMM> sizes = {{58, 40}, {58, 40}, {57.9, 40}, {30, 20.1}, {30, 20.1}, {58, 40}};
  for (bool lend : {false, true})
    for (int dpi : {203, 300}) {
      lanePages pages(sizes, lend, -1);
      std::string want, wantZ;
      for (size_t i = 0; i < sizes.size(); i++) {
        int W = mmToDots(sizes[i].W, dpi), H = mmToDots(sizes[i].H, dpi);
        if (i == 0 || !(sizes[i] == sizes[i - 1])) tsplHead(want, true, sizes[i].W, sizes[i].H, 2);
        auto img = pages.Render(static_cast<int>(i), dpi);
        tsplLabel(want, *img, W, H, 1);
        zplLabel(wantZ, *img, W, H, 1, true);
      }
      std::vector<size_t> ends;
      auto tspl = pdfToTSPL(pages, sizes, dpi, true, 2, &ends);
      ASSERT_TRUE(tspl.has_value()) << tspl.error().message();
      EXPECT_EQ(*tspl, want) << dpi << (lend ? " lent" : " rasters");
      ASSERT_EQ(ends.size(), sizes.size());
      EXPECT_EQ(ends.back(), want.size());
      auto zpl = pdfToZPL(pages, sizes, dpi, true);
      ASSERT_TRUE(zpl.has_value()) << zpl.error().message();
      EXPECT_EQ(*zpl, wantZ) << dpi << (lend ? " lent" : " rasters");
    }
  for (bool lend : {false, true}) {
    lanePages pages(sizes, lend, 3);
    auto tspl = pdfToTSPL(pages, sizes, 203, false, 2);
    ASSERT_FALSE(tspl.has_value());
    EXPECT_EQ(tspl.error().message(), "страница 4 PDF не открылась");
  }
}

}  // namespace
}  // namespace dv
