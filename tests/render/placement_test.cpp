/*
 * Checks how a label or picture is fitted to a roll, and the readers that supply the facts for it.
 * fitOnRoll chooses between leaving, turning and scaling by size in millimetres, and
 * placePictureOnRoll produces the final raster with a message for the user. sheetRegions is tried
 * on A4 sheets drawn in memory, where it must find the separate labels or return nothing. The
 * remaining tests cover the PDF user unit, EXIF orientation, and density read from hand-built PNG
 * and JPEG headers.
 */
#include "render/placement.h"

#include <gtest/gtest.h>

#include "render/pdf_user_unit.h"
#include "render/picture.h"

namespace dv {
namespace {

// The rules go from the least change to the most. A side may be about a millimetre off and still
// count as fitting, as 101 × 149 does on 100 × 150. When scaling, the smaller ratio wins so that
// neither side overflows: 97.5 × 146.3 allows 100 / 97.5 = 1.0256 and 150 / 146.3 = 1.0253, and
// the second is used. When no rule applies, the turn stays 0 and the scale 1.
TEST(FitOnRoll, RulesInOrder) {
  struct {
    sizeMM item;
    double rollW, rollH;
    rollFit::rule rule;
    int turn;
    double scale;
  } cases[] = {
      {{100, 150}, 100, 150, rollFit::AsItIs, 0, 1},
      {{101, 149}, 100, 150, rollFit::AsItIs, 0, 1},
      {{150, 100}, 100, 150, rollFit::Turned, 1, 1},
      {{40.5, 58.9}, 58, 40, rollFit::Turned, 1, 1},
      {{101.6, 152.4}, 100, 150, rollFit::Scaled, 0, 100 / 101.6},
      {{100, 150}, 101.6, 152.4, rollFit::Scaled, 0, 101.6 / 100},
      {{152.4, 101.6}, 100, 150, rollFit::Scaled, 1, 100 / 101.6},
      {{97.5, 146.3}, 100, 150, rollFit::Scaled, 0, 150 / 146.3},
      // 2.7 % taller, but the proportions are 2.6 % off.
      {{100, 154}, 100, 150, rollFit::None, 0, 1},
      // 3.5 % larger both ways.
      {{103.5, 155.3}, 100, 150, rollFit::None, 0, 1},
      {{58, 40}, 100, 150, rollFit::None, 0, 1},
      {{210, 297}, 100, 150, rollFit::None, 0, 1},
  };
  for (const auto& c : cases) {
    rollFit f = fitOnRoll(c.item, c.rollW, c.rollH);
    EXPECT_EQ(f.Rule, c.rule) << c.item.W << "x" << c.item.H;
    EXPECT_EQ(f.Turn, c.turn) << c.item.W << "x" << c.item.H;
    EXPECT_DOUBLE_EQ(f.Scale, c.scale) << c.item.W << "x" << c.item.H;
  }
}

// A white A4 sheet at kSheetDpi with black boxes drawn on it (millimetres).
struct sheetPicture {
  grayImage img;
  // Pixels in a millimetre. The drawing methods take millimetres and convert with this, so the
  // boxes keep their place if kSheetDpi changes.
  double pxPerMM = kSheetDpi / 25.4;
  sheetPicture() {
    img.W = static_cast<int>(210 * pxPerMM);
    img.H = static_cast<int>(297 * pxPerMM);
    img.Pix.assign(static_cast<size_t>(img.W) * img.H, 255);
  }
  // Both edges are cut down to whole pixels and the far one is excluded, so boxes that share an
  // edge meet without overlapping. Parts outside the sheet are dropped.
  void fill(double x, double y, double w, double h) {
    for (int py = static_cast<int>(y * pxPerMM); py < static_cast<int>((y + h) * pxPerMM); py++)
      for (int px = static_cast<int>(x * pxPerMM); px < static_cast<int>((x + w) * pxPerMM); px++)
        if (px >= 0 && py >= 0 && px < img.W && py < img.H)
          img.Pix[static_cast<size_t>(py) * img.W + px] = 0;
  }
  // The 0.6 mm strokes run inside the rectangle, so the ink measures w × h and a region found
  // around it can be compared with the label size directly.
  void frame(double x, double y, double w, double h) {
    fill(x, y, w, 0.6), fill(x, y + h - 0.6, w, 0.6), fill(x, y, 0.6, h),
        fill(x + w - 0.6, y, 0.6, h);
  }
  // Content of a label without a frame: a caption, a code and a text block,
  // with a wide white band across the middle.
  void content(double x, double y) {
    // The ink runs from x + 8 to x + 88 and from y + 8 to y + 120, a box of 80 × 112 mm. The tests
    // below rely on these offsets. The white bands inside are 6 mm and 50 mm high.
    fill(x + 8, y + 8, 60, 6);
    fill(x + 8, y + 20, 80, 30);
    fill(x + 8, y + 100, 70, 20);
  }
};

// The gap between the two rows of ink is 33 mm, from 126 to 159, which is less than the 50 mm band
// inside each label. Splitting at the widest gap would therefore cut labels apart, and the roll
// size has to be taken into account.
TEST(SheetRegions, FourLabelsInTwoRowsReadInOrder) {
  sheetPicture s;
  for (int i = 0; i < 4; i++) {
    double x = 3 + 104 * (i % 2), y = 6 + 145 * (i / 2);
    s.content(x, y);
    // Cut marks at the corners, in the gutters.
    s.fill(x - 2.5, y - 2.5, 5, 0.4), s.fill(x - 2.5, y - 2.5, 0.4, 5);
  }
  auto r = sheetRegions(s.img, kSheetDpi, 100, 150);
  ASSERT_EQ(r.size(), 4u);
  for (int i = 0; i < 4; i++) {
    // Regions come row by row, left to right. Each is the box of the label's ink, not of the
    // label: it starts 8 mm in, which also shows that the cut marks, 2.5 mm outside the corner,
    // were left out.
    EXPECT_NEAR(r[i].X, 3 + 104 * (i % 2) + 8, 1) << i;
    EXPECT_NEAR(r[i].Y, 6 + 145 * (i / 2) + 8, 1) << i;
    EXPECT_NEAR(r[i].H, 112, 1) << i;
  }
}

TEST(SheetRegions, OneLabelInACornerAndAFooter) {
  sheetPicture s;
  s.frame(105, 5, 100, 150);
  s.content(105, 5);
  s.fill(10, 285, 40, 2);  // a line of small print far from the label
  auto r = sheetRegions(s.img, kSheetDpi, 100, 150);
  ASSERT_EQ(r.size(), 1u);
  // The frame is the outermost ink here, so the region has the full 100 × 150 mm of the label. The
  // footer neither becomes a region nor stretches this one.
  EXPECT_NEAR(r[0].X, 105, 1);
  EXPECT_NEAR(r[0].W, 100, 1);
  EXPECT_NEAR(r[0].H, 150, 1);
}

TEST(SheetRegions, InkThatDoesNotSplitIsNoSheet) {
  sheetPicture whole;
  // The frame encloses the whole sheet, so no white band crosses it from edge to edge and there is
  // nowhere to split.
  whole.frame(3, 3, 204, 291);
  whole.content(20, 20);
  EXPECT_TRUE(sheetRegions(whole.img, kSheetDpi, 100, 150).empty());
  // Two halves, but each wider than the roll turned or not.
  sheetPicture halves;
  // A clear 25 mm band separates the halves, but their 200 mm width exceeds even the longer side
  // of the roll, 150 mm.
  halves.fill(5, 5, 200, 120);
  halves.fill(5, 150, 200, 120);
  EXPECT_TRUE(sheetRegions(halves.img, kSheetDpi, 100, 150).empty());
  EXPECT_TRUE(sheetRegions(sheetPicture().img, kSheetDpi, 100, 150).empty());
}

TEST(PdfUserUnit, OneValueForAllOrNone) {
  struct {
    const char* pdf;
    double unit;
  } cases[] = {
      {"<< /Type /Page /MediaBox [0 0 100 100] >>", 1},
      {"<< /Type /Page /UserUnit 2 /MediaBox [0 0 100 100] >>", 2},
      {"<</Type/Page/UserUnit 2.5/MediaBox[0 0 1 1]>> <</Type/Page/UserUnit 2.5>>", 2.5},
      {"<< /UserUnit 2 >> << /UserUnit 3 >>", 1},
      {"<< /UserUnits 3 >>", 1},
      {"<< /UserUnit -1 >>", 1},
      {"<< /UserUnit /Two >>", 1},
  };
  // The fallback is 1, for a missing, negative or non-numeric value as well as for pages that
  // disagree. A longer key such as /UserUnits must not match by its beginning.
  for (const auto& c : cases) EXPECT_EQ(pdfUserUnit(c.pdf), c.unit) << c.pdf;
}

// A 3 × 2 raster whose pixels are their own numbers, shown as each EXIF
// orientation says.
TEST(OrientPicture, EveryOrientation) {
  grayImage img{3, 2, {1, 2, 3, 4, 5, 6}};
  struct {
    int o, w, h;
    std::vector<uint8_t> pix;
  } cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  for (const auto& c : cases) {
    // Orientations 5 to 8 swap width and height. For 6 the rows 1 2 3 and 4 5 6 turn clockwise
    // into 4 1, 5 2 and 6 3.
    grayImage out = orientPicture(img, c.o);
    EXPECT_EQ(out.W, c.w) << c.o;
    EXPECT_EQ(out.H, c.h) << c.o;
    EXPECT_EQ(out.Pix, c.pix) << c.o;
  }
}

// Writes the high byte first, as PNG and the "MM" form of TIFF require: 11811 becomes 00 00 2E 23.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

TEST(PictureShowFacts, DensityAndOrientationFromTheHeaders) {
  // PNG: pHYs of 11811 dots a metre (300 dpi); the checksums are not read.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(10) + be32(10) +
                    std::string("\x08\x00\x00\x00\x00", 5) + be32(0) + be32(9) + "pHYs" +
                    be32(11811) + be32(11811) + std::string("\x01", 1) + be32(0);
  pictureFacts p = pictureShowFacts(png);
  EXPECT_EQ(p.Orientation, 1);
  // 11811 dots a metre divided by 1000 gives dots a millimetre, the unit placePictureOnRoll takes.
  EXPECT_NEAR(p.DensityX, 11.811, 1e-9);
  // JPEG: JFIF without a unit, then EXIF (big-endian) with orientation 6 and
  // 200 dots a centimetre.
  std::string tiff = std::string("MM\x00\x2A", 4) + be32(8) + std::string("\x00\x03", 2) +
                     std::string("\x01\x12\x00\x03", 4) + be32(1) +
                     std::string("\x00\x06\x00\x00", 4) + std::string("\x01\x1A\x00\x05", 4) +
                     be32(1) + be32(50) + std::string("\x01\x28\x00\x03", 4) + be32(1) +
                     std::string("\x00\x03\x00\x00", 4) + be32(0) + be32(200) + be32(1);
  // Offsets in the TIFF block count from its "MM", not from this prefix. The directory starts at 8
  // and takes 2 bytes of count, three entries of 12 and 4 bytes of next offset, so it ends at 50,
  // where XResolution points for its 200 / 1. Another entry would move that offset by 12.
  std::string exif = std::string("Exif\0\0", 6) + tiff;
  std::string jfif = std::string("JFIF\0\x01\x02\x00\x00\x01\x00\x01\x00\x00", 14);
  auto segment = [](char marker, const std::string& body) {
    // A JPEG segment's length includes its own two bytes but not the marker: the 14 bytes of jfif
    // are written as 16.
    size_t n = body.size() + 2;
    return std::string("\xFF", 1) + marker + static_cast<char>(n >> 8) + static_cast<char>(n) +
           body;
  };
  std::string jpeg = std::string("\xFF\xD8", 2) + segment('\xE0', jfif) + segment('\xE1', exif) +
                     std::string("\xFF\xD9", 2);
  pictureFacts j = pictureShowFacts(jpeg);
  EXPECT_EQ(j.Orientation, 6);
  // XResolution only: without YResolution there is no density.
  EXPECT_EQ(j.DensityX, 0);
  EXPECT_EQ(pictureShowFacts(std::string("\xFF\xD8\xFF\xD9", 4)).Orientation, 1);
}

// The pixels are 0, which is black, so the ink can be counted after placing.
grayImage blank(int w, int h) {
  return {w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
}

TEST(PlacePictureOnRoll, ByItsResolutionOrItsSize) {
  struct {
    const char* what;
    int w, h;
    double density;  // dots a millimetre, 0: none
    int outW, outH;  // the raster the encoder gets
    const char* said;
  } cases[] = {
      {"fits at a dot a pixel", 464, 320, 0, 464, 320, ""},
      {"made for this printer", 464, 320, 8, 464, 320, ""},
      {"smaller, no density: centred as ever", 200, 100, 0, 200, 100, ""},
      {"300 dpi for 58x40", 685, 472, 300 / 25.4, 464, 320,
       "Подогнал картинку 300 dpi под этикетку 58×40 мм."},
      {"72 dpi for 58x40", 164, 113, 72 / 25.4, 464, 320,
       "Подогнал картинку 72 dpi под этикетку 58×40 мм."},
      {"turned at a dot a pixel", 320, 464, 0, 464, 320,
       "Повернул картинку, чтобы она легла на рулон."},
      {"too large, no density", 928, 320, 0, 464, 320,
       "Уменьшил картинку, чтобы она поместилась на этикетку 58×40 мм."},
  };
  for (const auto& c : cases) {
    // At 203 dpi, about 8 dots a millimetre, a 58 × 40 label is 464 × 320 dots. Density gives a
    // picture its real size: 685 pixels at 300 dpi are 58 mm, so it is resampled to the label,
    // while the same raster with no density would be taken dot for pixel.
    placedPicture p = placePictureOnRoll(blank(c.w, c.h), c.density, c.density, 203, 58, 40);
    EXPECT_EQ(p.Image.W, c.outW) << c.what;
    EXPECT_EQ(p.Image.H, c.outH) << c.what;
    EXPECT_EQ(p.Said, c.said) << c.what;
    EXPECT_EQ(p.Label, (sizeMM{58, 40})) << c.what;
  }
  // Scaled down to half: a black picture covers half the label's width.
  placedPicture half = placePictureOnRoll(blank(928, 320), 0, 0, 203, 58, 40);
  int black = 0;
  // Halving 928 × 320 gives 464 × 160, the full width and half the height of the label. Row 160 is
  // the middle one, so it is black across all 464 columns when the picture is centred; placed at
  // the top, the picture would end at row 159.
  for (int x = 0; x < half.Image.W; x++) black += half.Image.Pix[160 * half.Image.W + x] < 128;
  EXPECT_EQ(black, 464);
  // With no roll size the label takes the picture's own: 480 / 8 = 60 mm by 320 / 8 = 40 mm, and
  // there is nothing to tell the user.
  placedPicture none = placePictureOnRoll(blank(480, 320), 8, 8, 203, 0, 0);
  EXPECT_EQ(none.Label, (sizeMM{60, 40}));
  EXPECT_EQ(none.Said, "");
}

}  // namespace
}  // namespace dv
