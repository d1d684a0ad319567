// The 14 PDFium entry points the agent binds, in the order they are looked
// up, with PDFium's C signatures.
#pragma once

namespace dv::pdfium {

using DOCUMENT = struct fpdf_document_t__*;
using PAGE = struct fpdf_page_t__*;
using BITMAP = struct fpdf_bitmap_t__*;

// FPDF_ANNOT | FPDF_PRINTING | FPDF_RENDER_NO_SMOOTHTEXT | _NO_SMOOTHIMAGE | _NO_SMOOTHPATH
inline constexpr int kPrintFlags = 0x7801;
inline constexpr unsigned long kErrPassword = 4;
inline constexpr unsigned long kErrSecurity = 5;

struct api {
  void (*InitLibrary)();
  DOCUMENT (*LoadMemDocument)(const void* data, int size, const char* password);
  unsigned long (*GetLastError)();
  int (*GetPageCount)(DOCUMENT);
  int (*GetPageSizeByIndex)(DOCUMENT, int index, double* width, double* height);
  PAGE (*LoadPage)(DOCUMENT, int index);
  BITMAP (*BitmapCreate)(int width, int height, int alpha);
  int (*BitmapFillRect)(BITMAP, int left, int top, int width, int height, unsigned long color);
  void (*RenderPageBitmap)(BITMAP, PAGE, int x, int y, int w, int h, int rotate, int flags);
  // Points into the library's memory: read the pixels before the next call.
  void* (*BitmapGetBuffer)(BITMAP);
  int (*BitmapGetStride)(BITMAP);
  void (*BitmapDestroy)(BITMAP);
  void (*ClosePage)(PAGE);
  void (*CloseDocument)(DOCUMENT);
};

}  // namespace dv::pdfium
