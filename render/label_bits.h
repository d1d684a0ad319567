// The inner loops of label encoding: thresholded gray rows packed into bits,
// and bytes written as hexadecimal digits, each with the widest instructions
// the processor offers.
#pragma once

#include <cstdint>

namespace dv {

// Instruction sets the loops are written for. Every x86-64 processor has
// SSE2; SSSE3 and AVX2 are used where the processor reports them. `plain` is
// the loop without vector instructions.
enum class simdLevel { plain, sse2, ssse3, avx2 };

// The widest level this processor runs, worked out once.
simdLevel bestSimd();
// Whether this processor runs `level`.
bool simdRuns(simdLevel level);

// 8 × n pixels into n bytes, the first pixel in the most significant bit: a
// bit is 1 for a pixel from 128 up when `light`, below 128 otherwise.
void packBits(const uint8_t* row, int n, uint8_t* out, bool light, simdLevel level);

// n bytes into 2 × n upper-case hexadecimal digits, high nibble first.
void hexDigits(const uint8_t* bytes, int n, char* out, simdLevel level);

}  // namespace dv
