// The PDFium library that the build put inside the program, gzip-compressed.
#pragma once

#include <span>
#include <string_view>

namespace dv {

// The gzip stream; empty when the build carries no library.
std::span<const unsigned char> embeddedPdfiumGz();
// SHA-256 of the unpacked library as 64 lower-case hexadecimal digits; empty
// when the build carries none.
std::string_view embeddedPdfiumSha256();

}  // namespace dv
