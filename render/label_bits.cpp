#include "render/label_bits.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Levels above SSE2 are compiled for their own instructions function by
// function and only called after the processor has been asked.
#if defined(__SSE2__) && defined(__GNUC__)
#define DV_SIMD_DISPATCH 1
#define DV_TARGET(isa) __attribute__((target(isa)))
#endif

namespace dv {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void packPlain(const uint8_t* row, int n, uint8_t* out, bool light) {
  for (int b = 0; b < n; b++) {
    uint8_t v = 0;
    for (int k = 0; k < 8; k++)
      if ((row[8 * b + k] >= 128) == light) v |= static_cast<uint8_t>(0x80 >> k);
    out[b] = v;
  }
}

void hexPlain(const uint8_t* bytes, int n, char* out) {
  for (int b = 0; b < n; b++) {
    out[2 * b] = kDigits[bytes[b] >> 4];
    out[2 * b + 1] = kDigits[bytes[b] & 15];
  }
}

#if defined(__SSE2__)

// Bit k of every byte moved to bit 7 - k.
inline uint64_t reverseInBytes(uint64_t m) {
  m = ((m >> 1) & 0x5555555555555555ull) | ((m & 0x5555555555555555ull) << 1);
  m = ((m >> 2) & 0x3333333333333333ull) | ((m & 0x3333333333333333ull) << 2);
  return ((m >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((m & 0x0F0F0F0F0F0F0F0Full) << 4);
}

inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The top bit of each byte is the pixel's threshold: set from 128 up.
inline uint64_t mask16(__m128i v) { return static_cast<uint16_t>(_mm_movemask_epi8(v)); }

// Most of a label is paper: 64 pixels from 128 up are one test.
inline bool light64(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) == 0xFFFF;
}

void packSse2(const uint8_t* row, int n, uint8_t* out, bool light) {
  const uint64_t flip = light ? 0 : ~uint64_t{0};
  int b = 0;
  for (; b + 8 <= n; b += 8) {
    const uint8_t* p = row + 8 * b;
    __m128i v0 = load16(p), v1 = load16(p + 16), v2 = load16(p + 32), v3 = load16(p + 48);
    uint64_t m = ~uint64_t{0};
    if (!light64(v0, v1, v2, v3))
      m = reverseInBytes(mask16(v0) | mask16(v1) << 16 | mask16(v2) << 32 | mask16(v3) << 48);
    m ^= flip;
    std::memcpy(out + b, &m, 8);  // little-endian: pixels 0-7 in the first byte
  }
  for (; b + 2 <= n; b += 2) {
    uint64_t m = reverseInBytes(mask16(load16(row + 8 * b))) ^ flip;
    std::memcpy(out + b, &m, 2);
  }
  if (b < n) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8 * b));
    out[b] = static_cast<uint8_t>(reverseInBytes(mask16(v)) ^ flip);
  }
}

// 16 bytes into 32 digits: nibbles interleaved high first, then '0' + n,
// and 7 more for the letters.
inline void hex16Sse2(const uint8_t* in, char* out) {
  const __m128i low = _mm_set1_epi8(0x0F);
  __m128i v = load16(in);
  __m128i lo = _mm_and_si128(v, low), hi = _mm_and_si128(_mm_srli_epi16(v, 4), low);
  auto digits = [](__m128i x) {
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(x, _mm_set1_epi8('0')), letter);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi8(hi, lo)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi8(hi, lo)));
}

// Whole blocks of 16, then the last 16 once more for a row that does not end
// on a block: the overlap writes the same digits again.
void hexSse2(const uint8_t* bytes, int n, char* out) {
  if (n < 16) return hexPlain(bytes, n, out);
  int b = 0;
  for (; b + 16 <= n; b += 16) hex16Sse2(bytes + b, out + 2 * b);
  if (b < n) hex16Sse2(bytes + n - 16, out + 2 * (n - 16));
}

#endif

#if defined(DV_SIMD_DISPATCH)

// Within each 8 pixels the first goes last, so that the move of the top bits
// puts it in the most significant bit.
DV_TARGET("ssse3") inline __m128i firstLast() {
  return _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
}

DV_TARGET("ssse3") inline uint64_t reversed16(__m128i v) {
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_shuffle_epi8(v, firstLast())));
}

// The tail below 64 pixels, 16 and then 8 at a time.
DV_TARGET("ssse3")
inline void packTailSsse3(const uint8_t* row, int b, int n, uint8_t* out, uint64_t flip) {
  for (; b + 2 <= n; b += 2) {
    uint64_t m = reversed16(load16(row + 8 * b)) ^ flip;
    std::memcpy(out + b, &m, 2);
  }
  if (b < n)
    out[b] = static_cast<uint8_t>(
        reversed16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8 * b))) ^ flip);
}

DV_TARGET("ssse3") void packSsse3(const uint8_t* row, int n, uint8_t* out, bool light) {
  const uint64_t flip = light ? 0 : ~uint64_t{0};
  int b = 0;
  for (; b + 8 <= n; b += 8) {
    const uint8_t* p = row + 8 * b;
    __m128i v0 = load16(p), v1 = load16(p + 16), v2 = load16(p + 32), v3 = load16(p + 48);
    uint64_t m = ~uint64_t{0};
    if (!light64(v0, v1, v2, v3))
      m = reversed16(v0) | reversed16(v1) << 16 | reversed16(v2) << 32 | reversed16(v3) << 48;
    m ^= flip;
    std::memcpy(out + b, &m, 8);
  }
  packTailSsse3(row, b, n, out, flip);
}

DV_TARGET("ssse3") inline void hex16Ssse3(const uint8_t* in, char* out) {
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigits));
  __m128i v = load16(in);
  __m128i lo = _mm_and_si128(v, low), hi = _mm_and_si128(_mm_srli_epi16(v, 4), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(digits, _mm_unpacklo_epi8(hi, lo)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                   _mm_shuffle_epi8(digits, _mm_unpackhi_epi8(hi, lo)));
}

DV_TARGET("ssse3") void hexSsse3(const uint8_t* bytes, int n, char* out) {
  if (n < 16) return hexPlain(bytes, n, out);
  int b = 0;
  for (; b + 16 <= n; b += 16) hex16Ssse3(bytes + b, out + 2 * b);
  if (b < n) hex16Ssse3(bytes + n - 16, out + 2 * (n - 16));
}

// The AVX2 loops keep their values in registers; the Windows build has the
// assembler turn any aligned vector move into an unaligned one (CMakeLists).

// 32 bytes into 64 digits. The unpacking works within each half of the
// register, so the halves are put back in order before the stores.
DV_TARGET("avx2") inline void hex32Avx2(const uint8_t* in, char* out) {
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i digits =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigits)));
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  __m256i lo = _mm256_and_si256(v, low), hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
  __m256i a = _mm256_shuffle_epi8(digits, _mm256_unpacklo_epi8(hi, lo));  // bytes 0-7, 16-23
  __m256i c = _mm256_shuffle_epi8(digits, _mm256_unpackhi_epi8(hi, lo));  // bytes 8-15, 24-31
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(a, c, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(a, c, 0x31));
}

DV_TARGET("avx2") void hexAvx2(const uint8_t* bytes, int n, char* out) {
  if (n < 32) return hexSsse3(bytes, n, out);
  int b = 0;
  for (; b + 32 <= n; b += 32) hex32Avx2(bytes + b, out + 2 * b);
  if (b < n) hex32Avx2(bytes + n - 32, out + 2 * (n - 32));
}

DV_TARGET("avx2") void packAvx2(const uint8_t* row, int n, uint8_t* out, bool light) {
  const uint64_t flip = light ? 0 : ~uint64_t{0};
  const __m256i order = _mm256_broadcastsi128_si256(firstLast());
  int b = 0;
  for (; b + 8 <= n; b += 8) {
    const uint8_t* p = row + 8 * b;
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    uint64_t m = ~uint64_t{0};
    if (_mm256_movemask_epi8(_mm256_and_si256(lo, hi)) != -1)
      m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(lo, order))) |
          uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(hi, order)))}
              << 32;
    m ^= flip;
    std::memcpy(out + b, &m, 8);
  }
  packTailSsse3(row, b, n, out, flip);
}

#endif

}  // namespace

bool simdRuns(simdLevel level) {
  switch (level) {
    case simdLevel::plain:
      return true;
#if defined(__SSE2__)
    case simdLevel::sse2:
      return true;
#endif
#if defined(DV_SIMD_DISPATCH)
    case simdLevel::ssse3:
      __builtin_cpu_init();
      return __builtin_cpu_supports("ssse3");
    case simdLevel::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

simdLevel bestSimd() {
  static const simdLevel best = [] {
    for (simdLevel l : {simdLevel::avx2, simdLevel::ssse3, simdLevel::sse2})
      if (simdRuns(l)) return l;
    return simdLevel::plain;
  }();
  return best;
}

void packBits(const uint8_t* row, int n, uint8_t* out, bool light, simdLevel level) {
  switch (level) {
#if defined(DV_SIMD_DISPATCH)
    case simdLevel::avx2:
      return packAvx2(row, n, out, light);
    case simdLevel::ssse3:
      return packSsse3(row, n, out, light);
#endif
#if defined(__SSE2__)
    case simdLevel::sse2:
      return packSse2(row, n, out, light);
#endif
    default:
      return packPlain(row, n, out, light);
  }
}

void hexDigits(const uint8_t* bytes, int n, char* out, simdLevel level) {
  switch (level) {
#if defined(DV_SIMD_DISPATCH)
    case simdLevel::avx2:
      return hexAvx2(bytes, n, out);
    case simdLevel::ssse3:
      return hexSsse3(bytes, n, out);
#endif
#if defined(__SSE2__)
    case simdLevel::sse2:
      return hexSse2(bytes, n, out);
#endif
    default:
      return hexPlain(bytes, n, out);
  }
}

}  // namespace dv
