#include "render/raster.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/format.h"
#include "render_fixtures.h"

namespace dv {
namespace {

using testing::filled;
using testing::image;

TEST(Raster, RoundMM) {
  struct Case {
    double pt, mm;
  } cases[] = {
      {164.41, 58},   {113.39, 40},   {595, 209.9},    {842, 297},      {0, 0},
      {283.465, 100}, {425.197, 150}, {166.961, 58.9}, {114.803, 40.5},
  };
  for (const auto& c : cases) EXPECT_EQ(roundMM(c.pt), c.mm) << c.pt;
}

TEST(Raster, DotsPerMillimetre) {
  EXPECT_EQ(mmToDots(58, 203), 464);
  EXPECT_EQ(mmToDots(40, 300), 480);
  EXPECT_EQ(mmToDots(57.9, 203), 463);
  EXPECT_EQ(mmToDots(58, 200), 464);  // any resolution but 300 is 8 dots a mm
  EXPECT_EQ(mmToDots(58, 300), 696);
}

TEST(Raster, FitCopiesSameSizeAndThresholds) {
  grayImage out = fitLabel(image(4, 1, {0, 127, 128, 255}), 4, 1);
  EXPECT_EQ(out.Pix, (std::vector<uint8_t>{0, 0, 255, 255}));
}

// Where a dark 1-dot-wide frame of the source lands on a white label.
TEST(Raster, FitCentresSmallerAndCropsLarger) {
  struct Case {
    int imgW, imgH, W, H, offX, offY;
  } cases[] = {
      {30, 14, 40, 20, 5, 3},  // 10 narrower, 6 shorter
      {29, 20, 40, 20, 5, 0},  // 11 narrower: integer division
      {39, 19, 40, 20, 0, 0},  // one dot smaller: offset below 1 is 0
      {60, 30, 40, 20, 0, 0},  // larger: top left kept
  };
  for (const auto& c : cases) {
    grayImage src = filled(c.imgW, c.imgH, 0);
    grayImage out = fitLabel(src, c.W, c.H);
    ASSERT_EQ(out.W, c.W);
    ASSERT_EQ(out.H, c.H);
    int copyW = std::min(c.W, c.imgW), copyH = std::min(c.H, c.imgH);
    for (int y = 0; y < c.H; y++)
      for (int x = 0; x < c.W; x++) {
        bool inside = x >= c.offX && x < c.offX + copyW && y >= c.offY && y < c.offY + copyH;
        ASSERT_EQ(out.Pix[y * c.W + x], inside ? 0 : 255)
            << c.imgW << "x" << c.imgH << " at " << x << "," << y;
      }
  }
}

TEST(Raster, PackKnownRows) {
  // 10 dots: black, white, black x3, white x4, black; then a row of one gray.
  grayImage img = image(10, 2, {0,   255, 0,   0,   0,   255, 255, 255, 255, 0,  //
                                200, 200, 200, 200, 200, 200, 200, 200, 200, 200});
  packedRows tspl = packRows(img, false);
  packedRows zpl = packRows(img, true);
  EXPECT_EQ(tspl.BytesPerRow, 2);
  EXPECT_EQ(tspl.Bytes, std::string("\x47\xBF\xFF\xFF", 4));  // 0100 0111, 10|11 1111
  EXPECT_EQ(zpl.Bytes, std::string("\xB8\x40\x00\x00", 4));   // 1011 1000, 01|00 0000
}

TEST(Raster, PackPaddingPerLanguage) {
  packedRows tspl = packRows(filled(461, 3, 0), false);
  packedRows zpl = packRows(filled(461, 3, 0), true);
  ASSERT_EQ(tspl.BytesPerRow, 58);
  ASSERT_EQ(tspl.Bytes.size(), 58u * 3);
  for (int y = 0; y < 3; y++) {
    EXPECT_EQ(static_cast<uint8_t>(tspl.Bytes[y * 58 + 57]), 0x07);  // 5 black, 3 padding 1
    EXPECT_EQ(static_cast<uint8_t>(zpl.Bytes[y * 58 + 57]), 0xF8);   // 5 black, 3 padding 0
    EXPECT_EQ(static_cast<uint8_t>(tspl.Bytes[y * 58]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(zpl.Bytes[y * 58]), 0xFF);
  }
}

// The word-at-a-time packing against the plain definition, for every column
// position and pixel value class.
TEST(Raster, PackMatchesDefinition) {
  grayImage img{37, 5, {}};
  for (int i = 0; i < 37 * 5; i++)
    img.Pix.push_back(static_cast<uint8_t>((i * 7919) % 3 == 0 ? 0 : (i * 31) % 256 | 1));
  for (bool blackIsOne : {false, true}) {
    packedRows p = packRows(img, blackIsOne);
    for (int y = 0; y < img.H; y++)
      for (int b = 0; b < p.BytesPerRow; b++) {
        uint8_t want = 0;
        for (int k = 0; k < 8; k++) {
          int x = 8 * b + k;
          bool beyond = x >= img.W;
          bool black = !beyond && img.Pix[y * img.W + x] == 0;
          bool bit = blackIsOne ? black : (!black || beyond);
          if (bit) want |= static_cast<uint8_t>(0x80 >> k);
        }
        ASSERT_EQ(static_cast<uint8_t>(p.Bytes[y * p.BytesPerRow + b]), want) << y << " " << b;
      }
  }
}

// The vector path against the formula, with a padded stride and a tail that
// the vector loop does not cover.
TEST(Raster, GrayFromBGRx) {
  const int w = 11, h = 3, stride = 4 * w + 8;
  std::vector<uint8_t> px(static_cast<size_t>(stride) * h, 0xAA);
  uint32_t seed = 1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < 4 * w; x++) {
      seed = seed * 1103515245 + 12345;
      px[y * stride + x] = static_cast<uint8_t>(x < 4 ? 255 * (y & 1) : seed >> 24);
    }
  grayImage g = grayFromBGRx(px.data(), stride, w, h);
  ASSERT_EQ(g.Pix.size(), static_cast<size_t>(w * h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t* p = &px[y * stride + 4 * x];
      unsigned want = (19595u * p[2] + 38470u * p[1] + 7471u * p[0] + 32768u) >> 16;
      ASSERT_EQ(g.Pix[y * w + x], want) << x << "," << y;
    }
}

}  // namespace
}  // namespace dv

namespace dv {
namespace {

// The one-pass encoder gives the bytes of fitting, thresholding and packing
// one after the other, for images smaller, larger and of odd widths.
TEST(Raster, LabelBitsInOnePassMatchFitAndPack) {
  struct Case {
    int imgW, imgH, W, H;
  } cases[] = {{37, 5, 37, 5},  {30, 14, 41, 20}, {29, 20, 40, 23}, {60, 30, 43, 20},
               {17, 3, 461, 9}, {5, 5, 0, 4},     {5, 5, 8, 0}};
  for (const auto& c : cases) {
    grayImage img{c.imgW, c.imgH, {}};
    for (int i = 0; i < c.imgW * c.imgH; i++)
      img.Pix.push_back(static_cast<uint8_t>((i * 7919) % 5 == 0 ? 127 : (i * 31) % 256));
    for (bool blackIsOne : {false, true}) {
      std::string want = packRows(fitLabel(img, c.W, c.H), blackIsOne).Bytes;
      std::string got = "x";
      appendLabelBits(got, img, c.W, c.H, blackIsOne, false);
      EXPECT_EQ(got, "x" + want) << c.imgW << "x" << c.imgH << " on " << c.W << "x" << c.H;
      std::string hex;
      for (unsigned char b : want) hex += format("%02X", b);
      got.clear();
      appendLabelBits(got, img, c.W, c.H, blackIsOne, true);
      EXPECT_EQ(got, hex) << c.imgW << "x" << c.imgH << " on " << c.W << "x" << c.H;
    }
  }
}

// 4 × 4 blocks: white paper, full and partial cover, and the rule for blocks
// exactly half covered along a row: white, unless they open and close the
// same run of black.
TEST(Raster, GrayOfBlocks) {
  // One row of dots from columns of sub-pixels (1 black, 0 white), all four
  // sub-rows alike; a stride with padding.
  auto dots = [](const std::string& columns) {
    int W = static_cast<int>(columns.size()) / 4, stride = 4 * static_cast<int>(columns.size()) + 8;
    std::vector<uint8_t> px(static_cast<size_t>(stride) * 4, 0x55);
    for (int r = 0; r < 4; r++)
      for (size_t x = 0; x < columns.size(); x++) {
        uint8_t v = columns[x] == '1' ? 0 : 255;
        std::memset(&px[r * stride + 4 * x], v, 3);
        px[r * stride + 4 * x + 3] = 0;  // the unused byte
      }
    std::vector<uint8_t> out(W);
    grayFromBGRxBlocks(px.data(), stride, W, 1, out.data());
    return out;
  };
  using v = std::vector<uint8_t>;
  EXPECT_EQ(dots("0000111101110001"), (v{255, 0, 64, 191}));
  // A bar widened by a quarter dot: the half-covered end stays white.
  EXPECT_EQ(dots("0000011111111100"), (v{255, 64, 0, 128}));
  EXPECT_EQ(dots("0011111111111000"), (v{128, 0, 0, 191}));
  // Two dots wide, shifted by half a dot: it keeps both dots.
  EXPECT_EQ(dots("0011111111000000"), (v{127, 0, 128, 255}));
  EXPECT_EQ(dots("00111100"), (v{127, 128}));
  // Halves of different runs are not one bar.
  EXPECT_EQ(dots("11000011"), (v{128, 128}));
}

}  // namespace
}  // namespace dv
