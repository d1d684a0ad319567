// PNG and JPEG pictures to gray rasters, one picture pixel per printer dot:
// no scaling, no rotation, no threshold; transparent parts lie on white.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "render/raster.h"

namespace dv {

extern const Error errPictureBroken;  // "Картинка не открывается: возможно, файл повреждён."
extern const Error
    errPictureTooLarge;  // "Картинка слишком большая: в ней больше 50 миллионов точек."
inline constexpr uint64_t kMaxPicturePoints = 50'000'000;

struct pictureSize {
  int W = 0;
  int H = 0;
};

// Width and height from the header alone; errPictureBroken when it is not a
// readable PNG or JPEG header.
Result<pictureSize> pictureHeader(std::string_view data);

// How the decoder delivered the pixels.
enum class pixelFormat {
  Gray,       // one byte: gray PNG without transparency, gray JPEG
  Luma,       // one byte: the Y samples of a YCbCr JPEG, not converted to colour
  RGB,        // three bytes, opaque
  GrayAlpha,  // two bytes, straight alpha
  RGBA,       // four bytes, straight alpha
};

struct decodedImage {
  int W = 0;
  int H = 0;
  pixelFormat Format = pixelFormat::Gray;
  std::vector<uint8_t> Pix;  // W × H pixels of the format's size, no padding
};

// Reads the header, refuses more than kMaxPicturePoints before anything is
// decoded, then decodes. 16-bit channels arrive as their high bytes, palette
// pictures as their palette colours.
Result<decodedImage> decodePicture(std::string_view data);

// (19595 R + 38470 G + 7471 B + 32768) >> 16.
inline uint8_t luminance(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
}

grayImage imageToGray(const decodedImage& img);

// How the file says the picture is to be shown: its EXIF orientation (1 to
// 8, JPEG only) and its resolution in dots per millimetre across and down
// (0 when the file gives none): PNG pHYs in metres, JFIF or EXIF for JPEG.
struct pictureFacts {
  int Orientation = 1;
  double DensityX = 0, DensityY = 0;
};
pictureFacts pictureShowFacts(std::string_view data);

// The raster as the orientation says it is shown (values 5 to 8 swap its
// width and height).
grayImage orientPicture(const grayImage& img, int orientation);

}  // namespace dv
