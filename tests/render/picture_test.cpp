/*
 * Checks that PNG and JPEG data decode into a raster and that the raster reduces to 8-bit gray.
 * Fixtures go through decodePicture, which reports the pixel format it kept, and then through
 * imageToGray, whose pixels are compared with values listed here or with Netpbm files. The bad
 * inputs must end in one of two errors, broken or too large. The header reader and the luminance
 * formula are also tried on their own.
 */
#include "render/picture.h"

#include <gtest/gtest.h>

#include "render_fixtures.h"

namespace dv {
namespace {

using testing::fixture;
using testing::readNetpbm;

// Joins both steps for a test that does not look at the decoded format. A decoding error is passed
// on, so imageToGray runs only on a decoded picture.
Result<grayImage> grayOf(const std::string& data) {
  auto img = decodePicture(data);
  if (!img) return fail(img.error());
  return imageToGray(*img);
}

// Tiny PNGs of every colour type, their pixels chosen by the fixture script.
TEST(Picture, PngColourTypes) {
  // Transparency is laid over white: black with alpha 128 leaves 255 - 128 = 127, and alpha 0
  // gives 255. Each picture is a single row, so its width must equal the length of gray.
  struct Case {
    const char* file;
    pixelFormat format;
    std::vector<uint8_t> gray;
  } cases[] = {
      {"gray8.png", pixelFormat::Gray, {0, 127, 128, 255}},
      {"gray8-trns.png", pixelFormat::GrayAlpha, {255, 100}},        // gray 0 is transparent
      {"graya8.png", pixelFormat::GrayAlpha, {127, 255, 200}},       // black α128, α0, 200 opaque
      {"rgb8.png", pixelFormat::RGB, {76, 150, 29, 255, 0}},         // red green blue white black
      {"rgba8.png", pixelFormat::RGBA, {255, 127, 128, 76}},         // black α0 α128 α127, red
      {"palette-trns.png", pixelFormat::RGBA, {76, 127, 255, 255}},  // through the palette
      {"gray16.png", pixelFormat::Gray, {0, 127, 128, 255}},         // high bytes
      {"rgb16.png", pixelFormat::RGB, {76, 150}},
      {"rgba16.png", pixelFormat::RGBA, {127, 255}},  // black α0x80xx, white α0
  };
  for (const auto& c : cases) {
    auto img = decodePicture(fixture(c.file));
    ASSERT_TRUE(img.has_value()) << c.file << ": " << img.error().message();
    EXPECT_EQ(img->Format, c.format) << c.file;
    grayImage g = imageToGray(*img);
    EXPECT_EQ(g.W, static_cast<int>(c.gray.size())) << c.file;
    EXPECT_EQ(g.H, 1) << c.file;
    EXPECT_EQ(g.Pix, c.gray) << c.file;
  }
}

TEST(Picture, ColourJpegGivesItsLumaPlane) {
  auto img = decodePicture(fixture("colour.jpg"));
  ASSERT_TRUE(img.has_value());
  // The exact comparison below relies on this format: the Y samples are used directly, while a
  // trip through RGB and back would add rounding.
  EXPECT_EQ(img->Format, pixelFormat::Luma);
  grayImage want = readNetpbm(fixture("colour-y.pgm"));  // libjpeg's own Y component
  grayImage got = imageToGray(*img);
  ASSERT_EQ(got.W, want.W);
  ASSERT_EQ(got.H, want.H);
  EXPECT_EQ(got.Pix, want.Pix);
  EXPECT_EQ(got.Pix[15 * 16 + 15], 128);  // the mid-gray block keeps Y = 128
}

TEST(Picture, GrayJpegCopied) {
  auto got = grayOf(fixture("gray.jpg"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Pix, readNetpbm(fixture("gray.pgm")).Pix);
}

TEST(Picture, RgbStoredJpegThroughLuminance) {
  auto img = decodePicture(fixture("rgb-stored.jpg"));
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->Format, pixelFormat::RGB);
  std::string ppm = fixture("rgb-stored.ppm");
  // The pixels are located from the end, 16 × 16 × 3 = 768 bytes back, so the text header needs no
  // parsing. This holds only while nothing follows the pixels in the file.
  const auto* rgb = reinterpret_cast<const uint8_t*>(ppm.data() + ppm.size() - 16 * 16 * 3);
  grayImage got = imageToGray(*img);
  int off = 0;
  for (int i = 0; i < 256; i++)
    if (got.Pix[i] != luminance(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])) off++;
  EXPECT_LE(off, 8);  // two IDCTs may differ by one in a few samples
}

TEST(Picture, BadInput) {
  std::string colour = fixture("colour.jpg");
  std::string rgb = fixture("rgb8.png");
  // Cutting 20 bytes off the PNG removes the 12-byte IEND chunk and 8 bytes of the chunk before
  // it, so more than the end mark is lost.
  struct Case {
    const char* what;
    std::string data;
    const Error& want;
  } cases[] = {
      {"empty", "", errPictureBroken},
      {"text", "hello, this is not a picture", errPictureBroken},
      {"truncated jpeg", colour.substr(0, colour.size() / 2), errPictureBroken},
      {"truncated png", rgb.substr(0, rgb.size() - 20), errPictureBroken},
      {"header says 50000001 points", fixture("huge-50000001.png"), errPictureTooLarge},
      {"header says 50000000 points, no data", fixture("huge-50000000.png"), errPictureBroken},
  };
  for (const auto& c : cases) {
    auto got = decodePicture(c.data);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_TRUE(got.error().is(c.want)) << c.what << ": " << got.error().message();
  }
}

TEST(Picture, HeaderOnly) {
  auto size = pictureHeader(fixture("huge-50000001.png"));
  ASSERT_TRUE(size.has_value());
  // 5000 × 10001 is 50005000 points, which decodePicture refuses as too large; reading the header
  // alone still reports the size.
  EXPECT_EQ(size->W, 5000);
  EXPECT_EQ(size->H, 10001);
}

TEST(Picture, Luminance) {
  // The weights are 0.299, 0.587 and 0.114, and the result is rounded: green gives 149.685, hence
  // 150, where truncation would give 149.
  EXPECT_EQ(luminance(255, 0, 0), 76);
  EXPECT_EQ(luminance(0, 255, 0), 150);
  EXPECT_EQ(luminance(0, 0, 255), 29);
  EXPECT_EQ(luminance(255, 255, 255), 255);
  EXPECT_EQ(luminance(0, 0, 0), 0);
}

}  // namespace
}  // namespace dv
