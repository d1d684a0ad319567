// The PDFium entry points the agent binds, in the order they are looked up,
// with PDFium's C signatures, and the library's own additions: lanes (PDFium
// instances of their own, for rendering pages on several threads at once)
// and a whole page rendered into gray pixels.
#pragma once

namespace dv::pdfium {

using DOCUMENT = struct fpdf_document_t__*;
using PAGE = struct fpdf_page_t__*;
using BITMAP = struct fpdf_bitmap_t__*;

// FPDF_ANNOT | FPDF_PRINTING | FPDF_RENDER_NO_SMOOTHTEXT | _NO_SMOOTHIMAGE | _NO_SMOOTHPATH
inline constexpr int kPrintFlags = 0x7801;
inline constexpr unsigned long kErrPassword = 4;
inline constexpr unsigned long kErrSecurity = 5;

// Lanes the agent uses at most; the library may have fewer.
inline constexpr int kMaxLanes = 16;

// What RenderPageGray reports.
enum renderResult : int {
  kRenderOK = 0,
  kRenderNoPage = 1,
  kRenderNoBitmap = 2,
  kRenderNotDrawn = 3
};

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
  int (*LaneCount)();
  DOCUMENT (*LoadMemDocumentOn)(int lane, const void* data, int size, const char* password);
  unsigned long (*GetLastErrorOn)(int lane);
  // Loads the page, puts its rectangles on the dot grid, draws it into a
  // gray bitmap filled white and copies the rows to `out`.
  int (*RenderPageGray)(DOCUMENT, int index, int w, int h, int flags, unsigned char* out,
                        int outStride);
  // The same with the page drawn over w × h pixels at (x, y) of a bw × bh
  // bitmap and the pixels left in the library's memory, valid until the
  // lane's next RenderPageGrayIn or CloseDocument.
  const unsigned char* (*RenderPageGrayIn)(DOCUMENT, int index, int bw, int bh, int x, int y, int w,
                                           int h, int flags, int* stride, int* result);
  // The page turned by `rotate` quarter turns clockwise, drawn over w × h
  // pixels (its size after the turn) at (x, y) of a bw × bh bitmap, x and y
  // possibly negative, and the rows copied to `out`.
  int (*RenderPagePlaced)(DOCUMENT, int index, int bw, int bh, int x, int y, int w, int h,
                          int rotate, int flags, unsigned char* out, int outStride);
};

}  // namespace dv::pdfium
