/*
 * Compares what the TSPL and ZPL encoders write, byte for byte, with printer commands spelled out
 * by hand. A gray image is placed on a label measured in dots, cut to black and white and packed
 * eight dots to a byte. TSPL carries those bytes raw with a dark dot as 0, ZPL as hex digits with
 * a dark dot as 1. TSPL sets size, gap and direction once in a header, while ZPL repeats its
 * settings in each label.
 */
#include <gtest/gtest.h>

#include "render/tspl.h"
#include "render/zpl.h"
#include "render_fixtures.h"

namespace dv {
namespace {

using testing::filled;
using testing::image;

TEST(Tspl, Header) {
  struct Case {
    bool flip;
    double w, h, gap;
    std::string want;
  } cases[] = {
      {false, 58, 40, 2, "SIZE 58 mm,40 mm\r\nGAP 2 mm,0 mm\r\nDIRECTION 1\r\nREFERENCE 0,0\r\n"},
      {true, 56.375, 100.0 / 12, 0,
       "SIZE 56.375 mm,8.33333 mm\r\nGAP 0 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\n"},
  };
  for (const auto& c : cases) {
    std::string buf;
    tsplHead(buf, c.flip, c.w, c.h, c.gap);
    EXPECT_EQ(buf, c.want);
  }
}

TEST(Tspl, LabelOf58x40At203) {
  std::string got = toTSPL({filled(464, 320, 255)}, 203, 1, false, 58, 40, 2);
  std::string want =
      "SIZE 58 mm,40 mm\r\nGAP 2 mm,0 mm\r\nDIRECTION 1\r\nREFERENCE 0,0\r\nCLS\r\n"
      "BITMAP 0,0,58,320,0," +
      std::string(58 * 320, '\xFF') + "\r\nPRINT 1,1\r\n";
  EXPECT_EQ(got, want);
}

TEST(Tspl, SmallBitmapGolden) {
  // A 3 × 2 label from a 2 × 1 image: centred at column 0 (offset (3-2)/2 = 0),
  // row 0 (offset (2-1)/2 = 0); 127 prints black, 128 stays white.
  std::string buf;
  // Row 0 is 0 for the dark dot, then 1 for the light one and for the rest of the byte: 0111 1111
  // = 7F. Row 1 lies outside the image and stays white, FF.
  tsplLabel(buf, image(2, 1, {127, 128}), 3, 2, 1);
  EXPECT_EQ(buf, std::string("CLS\r\nBITMAP 0,0,1,2,0,\x7F\xFF\r\nPRINT 1,1\r\n"));
}

TEST(Tspl, ManyImagesOneHeader) {
  std::string got =
      toTSPL({filled(8, 8, 0), filled(8, 8, 255), filled(8, 8, 0)}, 203, 1, true, 1, 1, 0);
  std::string block0 = "CLS\r\nBITMAP 0,0,1,8,0," + std::string(8, '\x00') + "\r\nPRINT 1,1\r\n";
  std::string block1 = "CLS\r\nBITMAP 0,0,1,8,0," + std::string(8, '\xFF') + "\r\nPRINT 1,1\r\n";
  EXPECT_EQ(got, "SIZE 1 mm,1 mm\r\nGAP 0 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\n" + block0 +
                     block1 + block0);
}

TEST(Tspl, At300DpiSizes) {
  // A label has 12 dots a millimetre here: 58 × 12 = 696 dots, or 87 bytes a row, and 40 × 12 =
  // 480 rows.
  std::string got = toTSPL({filled(10, 10, 255)}, 300, 1, false, 58, 40, 2);
  EXPECT_NE(got.find("BITMAP 0,0,87,480,0,"), std::string::npos);
  EXPECT_EQ(got.size(),
            std::string("SIZE 58 mm,40 mm\r\nGAP 2 mm,0 mm\r\nDIRECTION 1\r\nREFERENCE 0,0\r\n"
                        "CLS\r\nBITMAP 0,0,87,480,0,\r\nPRINT 1,1\r\n")
                    .size() +
                87 * 480);
}

TEST(Zpl, LabelOf58x40At203) {
  std::string got = toZPL({filled(464, 320, 255)}, 203, 1, false, 58, 40);
  std::string want =
      "^XA^PW464^LL320^FO0,0^GFA,18560,18560,58," + std::string(2 * 18560, '0') + "^FS^PQ1^XZ";
  EXPECT_EQ(got, want);
}

TEST(Zpl, SmallBitmapGoldenAndFlip) {
  // 10 × 1: black, white, black, black, then white; upper-case hex, high nibble first.
  grayImage img = image(10, 1, {0, 255, 0, 0, 255, 255, 255, 255, 255, 0});
  std::string buf;
  // 1011 0000 gives B0; the last two dots, 01, are filled up with zeros to 0100 0000, 40.
  zplLabel(buf, img, 10, 1, 1, true);
  EXPECT_EQ(buf, "^XA^POI^PW10^LL1^FO0,0^GFA,2,2,2,B040^FS^PQ1^XZ");
}

TEST(Zpl, ManyImagesManyFormats) {
  std::string got = toZPL({filled(8, 1, 0), filled(8, 1, 255)}, 203, 1, false, 1, 0.125);
  EXPECT_EQ(got,
            "^XA^PW8^LL1^FO0,0^GFA,1,1,1,FF^FS^PQ1^XZ^XA^PW8^LL1^FO0,0^GFA,1,1,1,00^FS^PQ1^XZ");
}

// What the document conversions reserve for each label is what is appended.
TEST(Encode, LabelSizesAreExact) {
  // 461 and 3 are not multiples of 8, so their rows end in a partly used byte; 0 × 0 leaves only
  // the commands.
  struct Case {
    int W, H;
  } cases[] = {{464, 320}, {461, 9}, {1200, 1800}, {3, 2}, {0, 0}};
  for (const auto& c : cases) {
    std::string tspl;
    tsplLabel(tspl, filled(c.W / 2 + 1, c.H, 0), c.W, c.H, 1);
    EXPECT_EQ(tspl.size(), tsplLabelSize(c.W, c.H)) << c.W << "x" << c.H;
    for (bool flip : {false, true}) {
      std::string zpl;
      // Turning a ZPL label adds ^POI to the label itself, so its size depends on `flip`; TSPL
      // keeps the direction in the header.
      zplLabel(zpl, filled(c.W, c.H / 2 + 1, 0), c.W, c.H, 1, flip);
      EXPECT_EQ(zpl.size(), zplLabelSize(c.W, c.H, flip)) << c.W << "x" << c.H;
    }
  }
}

}  // namespace
}  // namespace dv
