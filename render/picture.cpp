/*
 * Reads picture files and reduces them to one gray byte per pixel. decodePicture takes the size
 * from pictureHeader, applies the limit, and only then lets stb_image decode; imageToGray works on
 * its result. pictureShowFacts goes over the same file bytes separately for orientation and
 * density, and orientPicture applies that orientation to a gray raster. No state is kept between
 * calls.
 */
#include "render/picture.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "render/jpeg_header.h"

namespace dv {

const Error errPictureBroken("Картинка не открывается: возможно, файл повреждён.");
const Error errPictureTooLarge("Картинка слишком большая: в ней больше 50 миллионов точек.");

namespace {

bool isPNG(std::string_view d) { return d.size() >= 8 && d.substr(0, 8) == "\x89PNG\r\n\x1a\n"; }

const stbi_uc* bytes(std::string_view d) { return reinterpret_cast<const stbi_uc*>(d.data()); }

// Memory that stb_image allocated has to go back through its own free function.
struct stbiFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

Result<pictureSize> pictureHeader(std::string_view data) {
  // stb_image takes the length as an int, so longer data could not be passed on.
  if (data.empty() || data.size() > INT_MAX) return fail(errPictureBroken);
  // The sizes are read here rather than by the decoder, which refuses a
  // picture too large for it to decode as it refuses a damaged one, and the
  // user is to hear that the picture is too large.
  if (isPNG(data)) {
    // IHDR has to be the first chunk: 8 bytes of signature, 4 of length and 4 of type put the
    // width at 16 and the height at 20, hence at least 24 bytes.
    if (data.size() < 24 || data.substr(12, 4) != "IHDR") return fail(errPictureBroken);
    auto be32 = [&](size_t i) {
      return (static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << 24) |
             (static_cast<uint32_t>(static_cast<uint8_t>(data[i + 1])) << 16) |
             (static_cast<uint32_t>(static_cast<uint8_t>(data[i + 2])) << 8) |
             static_cast<uint8_t>(data[i + 3]);
    };
    uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0 || w > INT_MAX || h > INT_MAX) return fail(errPictureBroken);
    return pictureSize{static_cast<int>(w), static_cast<int>(h)};
  }
  if (auto frame = jpegFrameSize(data)) {
    if (frame->W <= 0 || frame->H <= 0) return fail(errPictureBroken);
    return pictureSize{frame->W, frame->H};
  }
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes(data), static_cast<int>(data.size()), &w, &h, &comp) || w <= 0 ||
      h <= 0)
    return fail(errPictureBroken);
  return pictureSize{w, h};
}

Result<decodedImage> decodePicture(std::string_view data) {
  auto size = pictureHeader(data);
  if (!size) return fail(size.error());
  // Multiplied in 64 bits: 50000 × 50000 is 2.5 billion points, which would overflow an int and
  // could slip under the limit.
  if (static_cast<uint64_t>(size->W) * static_cast<uint64_t>(size->H) > kMaxPicturePoints)
    return fail(errPictureTooLarge);

  // PNG in its own channels; JPEG as luma when it is YCbCr (stb then decodes
  // the Y component alone and copies it out unconverted), as RGB otherwise.
  int want = 0;
  pixelFormat jpegFormat = pixelFormat::Gray;
  if (!isPNG(data)) {
    auto layout = jpegColourLayout(data);
    if (!layout) return fail(errPictureBroken);
    switch (*layout) {
      case jpegLayout::Gray:
        want = 1;
        jpegFormat = pixelFormat::Gray;
        break;
      case jpegLayout::YCbCr:
        want = 1;
        jpegFormat = pixelFormat::Luma;
        break;
      case jpegLayout::Other:
        want = 3;
        jpegFormat = pixelFormat::RGB;
        break;
    }
  }
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, stbiFree> pix(
      stbi_load_from_memory(bytes(data), static_cast<int>(data.size()), &w, &h, &channels, want));
  // The limit was checked against the header's size, so a decoder that reports another size is
  // refused.
  if (!pix || w != size->W || h != size->H) return fail(errPictureBroken);
  // stb_image reports the file's own channel count even when asked to convert, so the requested
  // count wins when there is one.
  int n = want ? want : channels;

  decodedImage out;
  out.W = w;
  out.H = h;
  if (want) {
    out.Format = jpegFormat;
  } else {
    static constexpr pixelFormat byChannels[] = {pixelFormat::Gray, pixelFormat::GrayAlpha,
                                                 pixelFormat::RGB, pixelFormat::RGBA};
    if (n < 1 || n > 4) return fail(errPictureBroken);
    out.Format = byChannels[n - 1];
  }
  out.Pix.assign(pix.get(), pix.get() + static_cast<size_t>(w) * h * n);
  return out;
}

namespace {

// Blends over white, adding 127 to round to nearest: gray 0 with alpha 128 gives (0 + 32385 + 127)
// / 255 = 127.
inline uint8_t onWhite(unsigned gray, unsigned alpha) {
  return static_cast<uint8_t>((gray * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace

pictureFacts pictureShowFacts(std::string_view data) {
  pictureFacts f;
  if (isPNG(data)) {
    // Chunks up to the first IDAT: length, type, data, checksum.
    for (size_t i = 8; i + 8 <= data.size();) {
      auto be32 = [&](size_t k) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(data[k])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(data[k + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(data[k + 2])) << 8) |
               static_cast<uint8_t>(data[k + 3]);
      };
      uint32_t len = be32(i);
      std::string_view type = data.substr(i + 4, 4);
      // The loop condition keeps i + 8 within the data, so this subtraction cannot wrap, and a
      // chunk that claims more than is left ends the scan.
      if (type == "IDAT" || len > data.size() - i - 8) break;
      // Unit 1 means pixels per metre: 11811 becomes 11.811 dots per millimetre. Nine bytes of
      // data are needed for the unit byte to lie inside the chunk.
      if (type == "pHYs" && len >= 9 && data[i + 16] == 1) {
        double x = be32(i + 8), y = be32(i + 12);
        if (x > 0 && y > 0) f.DensityX = x / 1000, f.DensityY = y / 1000;
      }
      // The 12 covers length, type and checksum, 4 bytes each.
      i += 12 + static_cast<size_t>(len);
    }
    return f;
  }
  jpegFacts j = jpegShowFacts(data);
  f.Orientation = j.Orientation;
  // Dots per inch to dots per millimetre: 300 becomes about 11.81.
  if (j.DpiX > 0 && j.DpiY > 0) f.DensityX = j.DpiX / 25.4, f.DensityY = j.DpiY / 25.4;
  return f;
}

grayImage orientPicture(const grayImage& img, int o) {
  // Orientation 1 and values outside 1 to 8 return the picture unchanged.
  if (o < 2 || o > 8) return img;
  const int W = img.W, H = img.H;
  const bool swap = o >= 5;
  grayImage out;
  out.W = swap ? H : W;
  out.H = swap ? W : H;
  out.Pix.resize(img.Pix.size());
  for (int y = 0; y < out.H; y++)
    for (int x = 0; x < out.W; x++) {
      int sx, sy;  // the stored pixel shown at (x, y)
      switch (o) {
        case 2:
          sx = W - 1 - x, sy = y;
          break;
        case 3:
          sx = W - 1 - x, sy = H - 1 - y;
          break;
        case 4:
          sx = x, sy = H - 1 - y;
          break;
        case 5:
          sx = y, sy = x;
          break;
        // A quarter turn clockwise: with W = 3 and H = 2, the shown corner (0, 0) takes the stored
        // pixel (0, 1), the bottom left one.
        case 6:
          sx = y, sy = H - 1 - x;
          break;
        case 7:
          sx = W - 1 - y, sy = H - 1 - x;
          break;
        // Only 8 gets here, a quarter turn counter-clockwise: the stored top right pixel is shown
        // at the top left.
        default:
          sx = W - 1 - y, sy = x;
          break;  // 8
      }
      out.Pix[static_cast<size_t>(y) * out.W + x] = img.Pix[static_cast<size_t>(sy) * W + sx];
    }
  return out;
}

grayImage imageToGray(const decodedImage& img) {
  grayImage out;
  out.W = img.W;
  out.H = img.H;
  size_t n = static_cast<size_t>(img.W) * img.H;
  out.Pix.resize(n);
  const uint8_t* p = img.Pix.data();
  switch (img.Format) {
    case pixelFormat::Gray:
    case pixelFormat::Luma:
      // Y samples are already gray, so they are copied like gray ones; Pix must hold at least n
      // bytes.
      std::memcpy(out.Pix.data(), p, n);
      break;
    case pixelFormat::RGB:
      // The weights add up to 65536, so equal channels keep their value and white stays 255.
      for (size_t i = 0; i < n; i++, p += 3) out.Pix[i] = luminance(p[0], p[1], p[2]);
      break;
    case pixelFormat::GrayAlpha:
      for (size_t i = 0; i < n; i++, p += 2)
        out.Pix[i] = onWhite(luminance(p[0], p[0], p[0]), p[1]);
      break;
    case pixelFormat::RGBA:
      for (size_t i = 0; i < n; i++, p += 4)
        out.Pix[i] = onWhite(luminance(p[0], p[1], p[2]), p[3]);
      break;
  }
  return out;
}

}  // namespace dv
