// Files that fit the roll print exactly as they did before pages could be
// turned, scaled or cut from sheets: the digests of their printer data were
// taken from the build before those rules.
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "drop/print_data.h"
#include "render/png_file.h"
#include "render/render_fixtures.h"

namespace dv {
namespace {

// A gray PNG of w × h points with a black frame and a black bar across.
std::string framedPng(int w, int h) {
  // White is 255. The frame is 3 points thick. The bar is a row of strips, 3 points black and 4
  // white, 8 rows high: for h = 320 it fills rows 161 to 168.
  std::vector<unsigned char> pix(static_cast<size_t>(w) * h, 255);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3 || (y > h / 2 && y < h / 2 + 9 && x % 7 < 3))
        pix[static_cast<size_t>(y) * w + x] = 0;
  return testing::grayPNG(w, h, pix.data());
}

// One file on one roll with one printer setting. The digest covers the whole of the printer data,
// so a single changed byte fails the case, but the digest cannot tell where the change is.
struct fitCase {
  const char* what;
  std::string file;  // a fixture, or "png:W:H" for framedPng
  const char* protocol;
  double w, h;  // the roll; 0 × 0: none set
  int dpi;
  bool flip;
  const char* sha256;
};

// For "png:464:320" the first stoi reads "464:320" and stops at the colon, giving 464; the part
// after the last colon gives 320.
std::string bytesOf(const std::string& file) {
  if (file.starts_with("png:")) {
    int w = std::stoi(file.substr(4)), h = std::stoi(file.substr(file.rfind(':') + 1));
    return framedPng(w, h);
  }
  return testing::fixture(file);
}

TEST(FitsAsBefore, PrinterDataIsUnchanged) {
  // The 58.5×40.8 roll expects the same digest as the 58×40 one, so that slack must leave no trace
  // in the data, its size header included. The 472×328 picture is the largest that is not scaled
  // at 203 dpi: 58 × 8 + 8 by 40 × 8 + 8 dots.
  const fitCase cases[] = {
      {"58x40 page, TSPL 203", "label-58x40.pdf", "tspl", 58, 40, 203, false,
       "60bfea9eac5040709211c7bca56480f335476e84dc810674318cdc0f5f4a6000"},
      {"58x40 page, ZPL 300 flipped", "label-58x40.pdf", "zpl", 58, 40, 300, true,
       "8a8986e762821f19e5b5568529447165aa2142955da86d836f71ca401dde0d24"},
      {"58x40 page on 58.5x40.8", "label-58x40.pdf", "tspl", 58.5, 40.8, 203, false,
       "60bfea9eac5040709211c7bca56480f335476e84dc810674318cdc0f5f4a6000"},
      {"100x150 page, TSPL 300", "page-100x150.pdf", "tspl", 100, 150, 300, false,
       "d3f757a477bfa250001b481c4d1e031427ef7feb50201f73b2e774f6ada686a0"},
      {"100x150 page, ZPL 203", "page-100x150.pdf", "zpl", 100, 150, 203, false,
       "6ed21b2cf909b05c55b4aa40555343b475217da6f0c22fea967dc75f4fcc008f"},
      {"50 pages, TSPL 203", "labels-50.pdf", "tspl", 58, 40, 203, false,
       "11e70a7dc807d236c1c7107c3e7add6238eb6ad5fcb2f50d30f078f231f0553e"},
      {"mixed sizes, no roll", "mixed.pdf", "tspl", 0, 0, 203, false,
       "a7a43faff2c9ead6feadb6bf27b448721636263a6a81601302274e2758cb92ce"},
      {"A4, no roll", "a4.pdf", "zpl", 0, 0, 203, false,
       "d79aac97f0b79a4831a25698c9de6ada551f015432a08d1fb6112d2873c2dac2"},
      {"barcode, ZPL 203", "barcode-rl-code128.pdf", "zpl", 58, 40, 203, false,
       "0229b5c164110ad968f8361be38b6820b257c4587b848b84431a15912b72bd24"},
      {"turned barcode in a form, TSPL 300", "barcode-form-code128-turned.pdf", "tspl", 58, 40, 300,
       true, "bafda4bd96786b329fefc367df0fb17a2bc9cde2f935a4b83d56047a7b659e9a"},
      {"picture at one dot a pixel", "png:464:320", "tspl", 58, 40, 203, false,
       "ebc2d3b15b341e5c9e8de7f279a28927e6d1ee08605004bea46f241fbde7e182"},
      {"picture smaller than the label", "png:300:200", "zpl", 58, 40, 300, false,
       "15ddbf0f338903f7c5a7c08ed865709f3143d34bf6ccd62d1c0ea5841e338f86"},
      {"picture a millimetre larger", "png:472:328", "tspl", 58, 40, 203, false,
       "20610cee81938b600b5688c39aa1d0b64ddab4fc3738338f93783eb9d1b0d2cf"},
      {"picture, no roll", "png:640:480", "tspl", 0, 0, 203, false,
       "88fe7f8e8528ce8a5f02d3f32d38784d0e63d0180a626c05290fa7a920250d17"},
      {"colour JPEG", "colour.jpg", "tspl", 58, 40, 203, false,
       "7a2826720aa3d9e9fc81790cc16c312609790f73c2ca1abc9dbf28bccd7d7aa8"},
      {"gray JPEG, no roll", "gray.jpg", "zpl", 0, 0, 300, false,
       "c5cedd348128b9fc5f591a5fa04d1bf4248c259dbcc8a1fe0aa81e41315d4722"},
  };
  for (const fitCase& c : cases) {
    // The gap stays 2 in these cases, so they differ in file, roll, dpi, flip and protocol. The
    // protocol goes into both the label settings and the target itself.
    dropTarget t{"tcp:127.0.0.1:9", {c.w, c.h, 2, c.dpi, c.flip, c.protocol, 0},
                 "local",           "window",
                 c.protocol,        "local"};
    // The case's file text also serves as the file name. "png:464:320" has no extension, so the
    // picture must be recognised by its content.
    DropBuild b = buildDrop(c.file, bytesOf(c.file), t);
    // A failed build stops the whole test, since there is no data to digest; a wrong digest below
    // lets the remaining cases run.
    ASSERT_FALSE(b.error) << c.what << ": " << b.error->message();
    EXPECT_EQ(sha256Hex(b.job.Data), c.sha256) << c.what;
    // A notice would mean that the page was turned or scaled, which these files must not need.
    EXPECT_TRUE(b.job.Said.empty()) << c.what;
  }
}

}  // namespace
}  // namespace dv
