// The window's picture of the last label is read back from the printer data
// itself: what the encoders wrote must come back dot for dot, turned when the
// label is printed upside down.
#include "render/label_picture.h"

#include <gtest/gtest.h>

#include "render/tspl.h"
#include "render/zpl.h"

namespace dv {
namespace {

// A 20 × 12 gray raster: a black block in the top-left corner, a gray dot
// that the threshold keeps white and one below it that turns black.
grayImage sample() {
  grayImage g{20, 12, std::vector<uint8_t>(20 * 12, 255)};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) g.Pix[y * 20 + x] = 0;
  g.Pix[6 * 20 + 10] = 128;
  g.Pix[7 * 20 + 10] = 127;
  return g;
}

// The dots of `g` fitted to W × H as the threshold prints them.
std::vector<uint8_t> expected(const grayImage& g, int W, int H, bool flip) {
  grayImage fitted = fitLabel(g, W, H);
  std::vector<uint8_t> black;
  for (uint8_t v : fitted.Pix) black.push_back(v < 128 ? 1 : 0);
  if (flip) std::reverse(black.begin(), black.end());
  return black;
}

TEST(LabelPicture, EncodedLabelsReadBackAsPrinted) {
  // 3 × 2 mm at 203 dpi: 24 × 16 dots, wider than the raster (it is centred).
  for (bool flip : {false, true}) {
    std::string tspl = toTSPL({sample(), grayImage{24, 16, std::vector<uint8_t>(24 * 16, 0)}}, 203,
                              1, flip, 3, 2, 2);
    std::string zpl = toZPL({sample()}, 203, 1, flip, 3, 2);
    for (auto [data, format] : {std::pair{tspl, "tspl"}, std::pair{zpl, "zpl"}}) {
      SCOPED_TRACE(std::string(format) + (flip ? " flipped" : ""));
      auto pic = firstLabelPicture(data, format);
      ASSERT_TRUE(pic);
      EXPECT_EQ(pic->W, 24);
      EXPECT_EQ(pic->H, 16);
      EXPECT_EQ(pic->Flipped, flip);
      // The first label only: the all-black second one is not in it.
      EXPECT_EQ(pic->Black, expected(sample(), 24, 16, flip));
    }
  }
}

TEST(LabelPicture, CompressedZPLAndBitmapsAtAnOrigin) {
  // 16 dots a row: row 0 all black ("!"), row 1 as row 0 (":"), row 2 white
  // (","), row 3 "F" 2 times + "0" 2 times with run-length letters (H = 2).
  auto pic = firstLabelPicture("^XA^FO8,1^GFA,8,8,2,!:,HFH0^FS^XZ", "zpl");
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->W, 24);
  EXPECT_EQ(pic->H, 5);
  auto at = [&](int x, int y) { return pic->Black[y * pic->W + x]; };
  EXPECT_EQ(at(8, 1), 1);
  EXPECT_EQ(at(23, 1), 1);
  EXPECT_EQ(at(7, 1), 0);
  EXPECT_EQ(at(8, 2), 1);
  EXPECT_EQ(at(8, 3), 0);
  EXPECT_EQ(at(15, 4), 1);
  EXPECT_EQ(at(16, 4), 0);
  EXPECT_EQ(at(8, 0), 0);
}

TEST(LabelPicture, NoPictureWithoutABitmap) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"SIZE 58 mm,40 mm\r\nCLS\r\nTEXT 10,10,\"3\",0,1,1,\"Привет\"\r\nPRINT 1,1\r\n", "tspl"},
      {"^XA^FO10,10^A0N,30,30^FDПривет^FS^XZ", "zpl"},
      {"CLS\r\nBITMAP 0,0,2,10,0,\x01\x02\r\n", "tspl"},  // cut short
      {"^XA^GFA,4,4,2,:Z64:eJzLSM3JyQcABiwCFQ==:1234^FS^XZ", "zpl"},
      {"^XA^GFA,8,8,2,FFFF^XZ", "tspl"},
      {"", "zpl"},
      {"%PDF-1.4", "pdf"},
  };
  for (auto [data, format] : cases) EXPECT_FALSE(firstLabelPicture(data, format)) << data;
}

}  // namespace
}  // namespace dv
