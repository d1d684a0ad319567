#include <cstddef>

#include "render/pdfium_blob.h"

// Defined by the generated source of pdfium_embedded: the data is .incbin'ed
// into a read-only section between these two symbols.
extern "C" const unsigned char dorvanelle_pdfium_gz[];
extern "C" const unsigned char dorvanelle_pdfium_gz_end[];
extern "C" const char dorvanelle_pdfium_sha256[];

namespace dv {

std::span<const unsigned char> embeddedPdfiumGz() {
  return {dorvanelle_pdfium_gz,
          static_cast<size_t>(dorvanelle_pdfium_gz_end - dorvanelle_pdfium_gz)};
}

std::string_view embeddedPdfiumSha256() { return dorvanelle_pdfium_sha256; }

}  // namespace dv
