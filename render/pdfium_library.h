// The PDFium library: unpacked from the program file to disk once, checked by
// its digest, loaded and initialised once per process.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "render/pdfium_api.h"

namespace dv {

extern const Error errNoPdfium;  // "в этой сборке нет pdfium.dll"

// At most 64 MiB are unpacked; the result must have the expected digest.
Result<std::string> unpackPDFium(std::span<const unsigned char> compressed,
                                 std::string_view expectedSha256);

// The digest of this build's architecture, empty when the build has none.
std::string_view expectedPdfiumDigest();
// LOCALAPPDATA\Dorvanelle when LOCALAPPDATA is set, else the data folder.
std::filesystem::path pdfiumFolder();

// A good copy of the library on disk: reused when its digest matches,
// otherwise written afresh; other pdfium-*.dll copies are then removed.
Result<std::filesystem::path> pdfiumFile();
// The same for a given compressed library and digest (an empty one of either
// means the build carries no library).
Result<std::filesystem::path> pdfiumFileFrom(std::span<const unsigned char> compressed,
                                             std::string_view expectedSha256);

// How the digest of the library file is read (fileSHA256); tests put a reader
// here that fails or lies.
using PdfiumDigestReader = std::function<Result<std::string>(const std::filesystem::path&)>;
PdfiumDigestReader& pdfiumDigestReader();

// Prepares, loads and initialises the library, once; a failure is retried by
// the next call.
Result<> pdfInit();
// The bound entry points; only after pdfInit succeeded.
const pdfium::api& pdfiumApi();

}  // namespace dv
