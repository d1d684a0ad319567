// Gray rasters and what both printer languages need of them: fitting a raster
// to the label, the black-and-white threshold and packing eight dots a byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/label_bits.h"

namespace dv {

// One byte per printer dot, rows from the top, no padding; 0 black, 255 white.
struct grayImage {
  int W = 0;
  int H = 0;
  std::vector<uint8_t> Pix;
};

// Gray pixels read where they are (a page the PDF library drew in its own
// memory): W × H values, rows Stride bytes apart.
struct grayView {
  const uint8_t* Pix = nullptr;
  int W = 0;
  int H = 0;
  int Stride = 0;
};
inline grayView viewOf(const grayImage& img) { return {img.Pix.data(), img.W, img.H, img.W}; }

// Dots per millimetre: 12 at exactly 300 dpi, 8 at any other resolution.
int dotsPerMM(int dpi);
// Millimetres to dots, the fraction dropped.
int mmToDots(double mm, int dpi);

// Points to millimetres, rounded to the nearest tenth.
double roundMM(double points);

// A W × H black-and-white raster: a smaller image centred, a larger one cut at
// the right and the bottom; values from 128 up are white, below black.
grayImage fitLabel(const grayImage& img, int W, int H);

struct packedRows {
  int BytesPerRow = 0;
  std::string Bytes;  // BytesPerRow × H
};

// Eight pixels a byte, the leftmost in the most significant bit, rows padded to
// whole bytes. blackIsOne off (TSPL): a bit is 1 for a pixel that is not black
// (not 0) and for padding; on (ZPL): 1 for a black pixel, padding 0.
packedRows packRows(const grayImage& img, bool blackIsOne);

// fitLabel, the threshold and packRows in one pass over the image, appended to
// `out` as raw bytes or, with `hex`, as two upper-case hexadecimal digits a
// byte: the same bytes without the fitted raster or the packed copy.
void appendLabelBits(std::string& out, const grayView& img, int W, int H, bool blackIsOne,
                     bool hex);
inline void appendLabelBits(std::string& out, const grayImage& img, int W, int H, bool blackIsOne,
                            bool hex) {
  appendLabelBits(out, viewOf(img), W, H, blackIsOne, hex);
}
// The bytes appendLabelBits appends.
size_t labelBitsSize(int W, int H, bool hex);
// The bytes of appendLabelBits written at `out`, with the instructions of
// `level` (the same bytes at every level).
void writeLabelBits(char* out, const grayView& img, int W, int H, bool blackIsOne, bool hex,
                    simdLevel level = bestSimd());

// `head`, the label's bits and `tail` written at `out`, which holds exactly
// `room` bytes; false, with nothing written, when they would not fill it
// exactly. The printer languages frame their bitmaps this way.
bool writeFramedLabel(char* out, size_t room, std::string_view head, std::string_view tail,
                      const grayView& img, int W, int H, bool blackIsOne, bool hex);
// The same appended to `buf`.
void appendFramedLabel(std::string& buf, std::string_view head, std::string_view tail,
                       const grayView& img, int W, int H, bool blackIsOne, bool hex);

// Gray from 4-byte pixels (blue, green, red, unused) read at `stride` bytes a
// row: (19595 R + 38470 G + 7471 B + 32768) >> 16.
grayImage grayFromBGRx(const uint8_t* pixels, int stride, int W, int H);

// Gray of each 4 × 4 block of 4-byte pixels (4·W pixels by 4·rows rows read
// at `stride`) into `rows` rows of W values at `out`: the luminance of the
// block's mean colour, rounded. A dot half covered by black comes out 128,
// which the threshold keeps white.
inline constexpr int kBlock = 4;
void grayFromBGRxBlocks(const uint8_t* pixels, int stride, int W, int rows, uint8_t* out);

}  // namespace dv
