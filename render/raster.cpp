#include "render/raster.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dv {

int dotsPerMM(int dpi) { return dpi == 300 ? 12 : 8; }

int mmToDots(double mm, int dpi) { return static_cast<int>(mm * dotsPerMM(dpi)); }

double roundMM(double points) {
  // Rounded as decimal text, so that 113.39 pt gives exactly 40.0 and not the
  // binary neighbour that a multiply-round-divide would leave.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, points * 25.4 / 72, std::chars_format::fixed, 1);
  double mm = 0;
  std::from_chars(buf, r.ptr, mm);
  return mm;
}

grayImage fitLabel(const grayImage& img, int W, int H) {
  grayImage out;
  out.W = std::max(W, 0);
  out.H = std::max(H, 0);
  out.Pix.assign(static_cast<size_t>(out.W) * out.H, 255);
  int offX = std::max((out.W - img.W) / 2, 0);
  int offY = std::max((out.H - img.H) / 2, 0);
  int copyW = std::min(out.W, img.W);
  int copyH = std::min(out.H, img.H);
  for (int y = 0; y < copyH; y++) {
    const uint8_t* src = img.Pix.data() + static_cast<size_t>(y) * img.W;
    uint8_t* dst = out.Pix.data() + static_cast<size_t>(y + offY) * out.W + offX;
    int x = 0;
#if defined(__SSE2__)
    // Bytes from 128 up are negative as signed bytes: the compare gives 0xFF.
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= copyW; x += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_cmplt_epi8(v, zero));
    }
#endif
    for (; x < copyW; x++) dst[x] = src[x] >= 128 ? 255 : 0;
  }
  return out;
}

namespace {

uint8_t luminance8(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint8_t>((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16);
}

// Bit k of a byte moved to bit 7 - k.
constexpr auto kReversed = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; v++) {
    int r = 0;
    for (int k = 0; k < 8; k++)
      if (v & (1 << k)) r |= 0x80 >> k;
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}();

// One bit per pixel, set for black (0) pixels, the first pixel in the most
// significant bit: 8 × n pixels into n bytes.
void blackBits(const uint8_t* row, int n, uint8_t* out) {
  int b = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; b + 2 <= n; b += 2) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * b));
    int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));  // pixel i in bit i
    out[b] = kReversed[m & 0xFF];
    out[b + 1] = kReversed[(m >> 8) & 0xFF];
  }
#endif
  for (; b < n; b++) {
    uint8_t v = 0;
    for (int k = 0; k < 8; k++)
      if (row[8 * b + k] == 0) v |= static_cast<uint8_t>(0x80 >> k);
    out[b] = v;
  }
}

}  // namespace

packedRows packRows(const grayImage& img, bool blackIsOne) {
  packedRows out;
  out.BytesPerRow = (img.W + 7) / 8;
  out.Bytes.assign(static_cast<size_t>(out.BytesPerRow) * img.H, '\0');
  const int whole = img.W / 8;
  const int rest = img.W % 8;
  for (int y = 0; y < img.H; y++) {
    const uint8_t* row = img.Pix.data() + static_cast<size_t>(y) * img.W;
    auto* dst =
        reinterpret_cast<uint8_t*>(out.Bytes.data()) + static_cast<size_t>(y) * out.BytesPerRow;
    blackBits(row, whole, dst);
    if (!blackIsOne)
      for (int b = 0; b < whole; b++) dst[b] = static_cast<uint8_t>(~dst[b]);
    if (rest) {
      uint8_t black = 0;
      for (int k = 0; k < rest; k++)
        if (row[8 * whole + k] == 0) black |= static_cast<uint8_t>(0x80 >> k);
      // Padding is white: 1 in TSPL, 0 in ZPL.
      dst[whole] = blackIsOne ? black : static_cast<uint8_t>(~black);
    }
  }
  return out;
}

namespace {

// Two upper-case hexadecimal digits for every byte value, high nibble first.
constexpr auto kHexPairs = [] {
  std::array<std::array<char, 2>, 256> t{};
  constexpr char digits[] = "0123456789ABCDEF";
  for (int v = 0; v < 256; v++) t[v] = {digits[v >> 4], digits[v & 15]};
  return t;
}();

// One bit per pixel, set for pixels below 128 (black after the threshold),
// or with `light` for the others, the first pixel in the most significant
// bit: 8 × n pixels into n bytes.
void darkBits(const uint8_t* row, int n, uint8_t* out, bool light) {
  int b = 0;
#if defined(__SSE2__)
  const int flip = light ? 0 : -1;
  for (; b + 2 <= n; b += 2) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * b));
    int m = _mm_movemask_epi8(v) ^ flip;  // the top bit is clear below 128; pixel i in bit i
    out[b] = kReversed[m & 0xFF];
    out[b + 1] = kReversed[(m >> 8) & 0xFF];
  }
#endif
  for (; b < n; b++) {
    uint8_t v = 0;
    for (int k = 0; k < 8; k++)
      if ((row[8 * b + k] < 128) != light) v |= static_cast<uint8_t>(0x80 >> k);
    out[b] = v;
  }
}

}  // namespace

void appendLabelBits(std::string& out, const grayView& img, int W, int H, bool blackIsOne,
                     bool hex) {
  W = std::max(W, 0);
  H = std::max(H, 0);
  const int bytesPerRow = (W + 7) / 8;
  const size_t rowOut = static_cast<size_t>(bytesPerRow) * (hex ? 2 : 1);
  const int offX = std::max((W - img.W) / 2, 0), offY = std::max((H - img.H) / 2, 0);
  const int copyW = std::min(W, img.W), copyH = std::min(H, img.H);
  const uint8_t white = blackIsOne ? 0x00 : 0xFF;  // padding is white too

  // One label row at a time: white around the image and in the padding.
  std::vector<uint8_t> line(static_cast<size_t>(bytesPerRow) * 8, 255);
  std::vector<uint8_t> bits(static_cast<size_t>(bytesPerRow));
  size_t start = out.size();
  out.resize(start + rowOut * H);
  auto* dst = reinterpret_cast<uint8_t*>(out.data()) + start;
  for (int y = 0; y < H; y++, dst += rowOut) {
    int sy = y - offY;
    if (sy < 0 || sy >= copyH) {
      std::memset(dst, hex ? (white ? 'F' : '0') : white, rowOut);
      continue;
    }
    const uint8_t* src = img.Pix + static_cast<size_t>(sy) * img.Stride;
    // A row that fills the label to a whole byte is read where it is.
    if (!(offX == 0 && copyW == W && W % 8 == 0)) {
      if (copyW > 0) std::memcpy(line.data() + offX, src, copyW);
      src = line.data();
    }
    uint8_t* to = hex ? bits.data() : dst;
    darkBits(src, bytesPerRow, to, !blackIsOne);
    if (hex)
      for (int b = 0; b < bytesPerRow; b++) std::memcpy(dst + 2 * b, kHexPairs[bits[b]].data(), 2);
  }
}

grayImage grayFromBGRx(const uint8_t* pixels, int stride, int W, int H) {
  grayImage out{W, H, std::vector<uint8_t>(static_cast<size_t>(W) * H)};
  for (int y = 0; y < H; y++) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * stride;
    uint8_t* dst = out.Pix.data() + static_cast<size_t>(y) * W;
    int x = 0;
#if defined(__SSE2__)
    // Per pixel the 16-bit lanes B, 2G, R, 0 against 7471, 19235, 19595, 0:
    // madd gives B·7471 + G·38470 and R·19595 as 32-bit sums (the green
    // weight does not fit a signed 16-bit lane, twice green at half weight does).
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set_epi16(0, 19595, 19235, 7471, 0, 19595, 19235, 7471);
    const __m128i doubleGreen = _mm_set_epi16(1, 1, 2, 1, 1, 1, 2, 1);
    const __m128i round = _mm_set1_epi32(32768);
    const __m128i unused = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i ones = _mm_set1_epi8(-1);
    for (; x + 4 <= W; x += 4) {
      __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
      // Labels are mostly white paper: four white pixels need no arithmetic.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(px, unused), ones)) == 0xFFFF) {
        std::memset(dst + x, 255, 4);
        continue;
      }
      __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), doubleGreen);  // pixels 0, 1
      __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), doubleGreen);  // pixels 2, 3
      __m128i sl = _mm_madd_epi16(lo, weights);                                // bg0 r0 bg1 r1
      __m128i sh = _mm_madd_epi16(hi, weights);                                // bg2 r2 bg3 r3
      // Add each pixel's two halves: shuffle pairs together.
      __m128i a = _mm_castps_si128(
          _mm_shuffle_ps(_mm_castsi128_ps(sl), _mm_castsi128_ps(sh), _MM_SHUFFLE(2, 0, 2, 0)));
      __m128i b = _mm_castps_si128(
          _mm_shuffle_ps(_mm_castsi128_ps(sl), _mm_castsi128_ps(sh), _MM_SHUFFLE(3, 1, 3, 1)));
      __m128i g = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(a, b), round), 16);
      g = _mm_packs_epi32(g, zero);
      g = _mm_packus_epi16(g, zero);
      int four = _mm_cvtsi128_si32(g);
      std::memcpy(dst + x, &four, 4);
    }
#endif
    for (; x < W; x++) {
      const uint8_t* p = src + 4 * x;
      dst[x] = static_cast<uint8_t>((19595u * p[2] + 38470u * p[1] + 7471u * p[0] + 32768u) >> 16);
    }
  }
  return out;
}

namespace {

// The mean luminance of two columns of a block (8 pixels), doubled away:
// below 128 × 8 the half is dark.
unsigned halfLuminance(const uint8_t* r0, int stride, size_t o) {
  unsigned sum = 0;
  for (int row = 0; row < kBlock; row++)
    for (int k = 0; k < 2; k++) {
      const uint8_t* p = r0 + static_cast<size_t>(row) * stride + o + 4 * k;
      sum += luminance8(p[2], p[1], p[0]);
    }
  return sum;
}

}  // namespace

void grayFromBGRxBlocks(const uint8_t* pixels, int stride, int W, int rows, uint8_t* out) {
  static_assert(kBlock == 4, "one 16-byte load is one block row");
  // Dots exactly half covered: which half is dark (1 the right, 2 the left).
  std::vector<uint8_t> ties(static_cast<size_t>(W));
  for (int y = 0; y < rows; y++) {
    const uint8_t* r0 = pixels + static_cast<size_t>(kBlock * y) * stride;
    const uint8_t* r1 = r0 + stride;
    const uint8_t* r2 = r1 + stride;
    const uint8_t* r3 = r2 + stride;
    uint8_t* dst = out + static_cast<size_t>(y) * W;
    bool anyTie = false;
    for (int x = 0; x < W; x++) {
      size_t o = static_cast<size_t>(16) * x;
      ties[x] = 0;
      unsigned b = 0, g = 0, r = 0;
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128();
      __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + o));
      __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + o));
      __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + o));
      __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + o));
      // Labels are mostly white paper: a white block needs no arithmetic.
      const __m128i unused = _mm_set1_epi32(static_cast<int>(0xFF000000u));
      __m128i all = _mm_and_si128(_mm_and_si128(p0, p1), _mm_and_si128(p2, p3));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(all, unused), _mm_set1_epi8(-1))) ==
          0xFFFF) {
        dst[x] = 255;
        continue;
      }
      // Sums per channel in 16-bit lanes (at most 16 × 255).
      __m128i s =
          _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(p0, zero), _mm_unpackhi_epi8(p0, zero)),
                        _mm_add_epi16(_mm_unpacklo_epi8(p1, zero), _mm_unpackhi_epi8(p1, zero)));
      s = _mm_add_epi16(s, _mm_add_epi16(_mm_unpacklo_epi8(p2, zero), _mm_unpackhi_epi8(p2, zero)));
      s = _mm_add_epi16(s, _mm_add_epi16(_mm_unpacklo_epi8(p3, zero), _mm_unpackhi_epi8(p3, zero)));
      s = _mm_add_epi16(s, _mm_srli_si128(s, 8));
      uint64_t lanes = static_cast<uint64_t>(_mm_cvtsi128_si64(s));
      b = lanes & 0xFFFF;
      g = (lanes >> 16) & 0xFFFF;
      r = (lanes >> 32) & 0xFFFF;
#else
      for (const uint8_t* row : {r0, r1, r2, r3})
        for (int k = 0; k < kBlock; k++) {
          b += row[o + 4 * k];
          g += row[o + 4 * k + 1];
          r += row[o + 4 * k + 2];
        }
#endif
      // The luminance weights of grayFromBGRx over 16 pixels: the sum is 16
      // times the mean, hence the shift by 20 and the rounding of 16 × 32768.
      auto gray =
          static_cast<uint8_t>((19595ull * r + 38470ull * g + 7471ull * b + 16ull * 32768) >> 20);
      dst[x] = gray;
      if (gray == 128) {
        bool leftDark = halfLuminance(r0, stride, o) < 128 * 8;
        bool rightDark = halfLuminance(r0, stride, o + 8) < 128 * 8;
        if (leftDark != rightDark) {
          ties[x] = rightDark ? 1 : 2;
          anyTie = true;
        }
      }
    }
    if (!anyTie) continue;
    // A tie stays white, which keeps a rectangle that PDFium widened by a
    // quarter dot at its true width. When both edges of a run are ties the
    // run itself is exactly whole dots wide, shifted by half a dot: its
    // opening edge prints, so that it keeps its width instead of losing one.
    for (int x = 0; x < W; x++) {
      if (ties[x] != 1) continue;
      int e = x + 1;
      while (e < W && dst[e] < 128) e++;
      if (e < W && ties[e] == 2) dst[x] = 127;
    }
  }
}

}  // namespace dv
