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

size_t labelBitsSize(int W, int H, bool hex) {
  return static_cast<size_t>((std::max(W, 0) + 7) / 8) * std::max(H, 0) * (hex ? 2 : 1);
}

void writeLabelBits(char* out, const grayView& img, int W, int H, bool blackIsOne, bool hex,
                    simdLevel level) {
  W = std::max(W, 0);
  H = std::max(H, 0);
  const int bytesPerRow = (W + 7) / 8, whole = W / 8, rest = W % 8;
  const size_t rowOut = static_cast<size_t>(bytesPerRow) * (hex ? 2 : 1);
  const int offX = std::max((W - img.W) / 2, 0), offY = std::max((H - img.H) / 2, 0);
  const int copyW = std::min(W, img.W), copyH = std::min(H, img.H);
  const bool light = !blackIsOne;  // TSPL sets the bits of white dots
  // White rows, and the padding: white too.
  const char whiteRow = hex ? (light ? 'F' : '0') : static_cast<char>(light ? 0xFF : 0x00);

  // An image as wide as the label (a page the library drew onto the label)
  // is read where it is; a narrower one is placed on a white line first.
  const bool inPlace = offX == 0 && copyW == W;
  std::vector<uint8_t> line(inPlace ? 0 : static_cast<size_t>(bytesPerRow) * 8, 255);
  std::vector<uint8_t> bits(hex ? static_cast<size_t>(bytesPerRow) : 0);
  auto* dst = reinterpret_cast<uint8_t*>(out);
  for (int y = 0; y < H; y++, dst += rowOut) {
    int sy = y - offY;
    if (sy < 0 || sy >= copyH) {
      std::memset(dst, whiteRow, rowOut);
      continue;
    }
    const uint8_t* src = img.Pix + static_cast<size_t>(sy) * img.Stride;
    uint8_t* to = hex ? bits.data() : dst;
    if (inPlace) {
      packBits(src, whole, to, light, level);
      if (rest) {
        uint8_t tail[8];
        std::memset(tail, 255, sizeof tail);
        std::memcpy(tail, src + 8 * whole, rest);
        packBits(tail, 1, to + whole, light, level);
      }
    } else {
      if (copyW > 0) std::memcpy(line.data() + offX, src, copyW);
      packBits(line.data(), bytesPerRow, to, light, level);
    }
    if (hex) hexDigits(bits.data(), bytesPerRow, reinterpret_cast<char*>(dst), level);
  }
}

void appendLabelBits(std::string& out, const grayView& img, int W, int H, bool blackIsOne,
                     bool hex) {
  appendFramedLabel(out, {}, {}, img, W, H, blackIsOne, hex);
}

bool writeFramedLabel(char* out, size_t room, std::string_view head, std::string_view tail,
                      const grayView& img, int W, int H, bool blackIsOne, bool hex) {
  size_t bits = labelBitsSize(W, H, hex);
  if (head.size() + bits + tail.size() != room) return false;
  std::copy(head.begin(), head.end(), out);
  writeLabelBits(out + head.size(), img, W, H, blackIsOne, hex);
  std::copy(tail.begin(), tail.end(), out + head.size() + bits);
  return true;
}

void appendFramedLabel(std::string& buf, std::string_view head, std::string_view tail,
                       const grayView& img, int W, int H, bool blackIsOne, bool hex) {
  const size_t at = buf.size(), n = head.size() + labelBitsSize(W, H, hex) + tail.size();
  // Every byte is written: no zeros first. (The size the call passes on may
  // be the grown capacity in this library version, so it is not used.)
  buf.resize_and_overwrite(at + n, [&](char* p, size_t) {
    writeFramedLabel(p + at, n, head, tail, img, W, H, blackIsOne, hex);
    return at + n;
  });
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
