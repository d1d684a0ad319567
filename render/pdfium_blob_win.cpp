#include <windows.h>

#include "render/pdfium_blob.h"

// Generated with pdfium_embedded; the data itself is the RCDATA resource
// "PDFIUM_GZ" of the program file.
extern "C" const char dorvanelle_pdfium_sha256[];

namespace dv {

std::span<const unsigned char> embeddedPdfiumGz() {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(self, L"PDFIUM_GZ", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!res) return {};
  HGLOBAL loaded = LoadResource(self, res);
  DWORD size = SizeofResource(self, res);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0) return {};
  return {static_cast<const unsigned char*>(data), size};
}

std::string_view embeddedPdfiumSha256() { return dorvanelle_pdfium_sha256; }

}  // namespace dv
