/*
 * The part of PDFium's C interface (fpdfview.h) that this library exports:
 * 14 functions with PDFium's own names and signatures and a few of its own. The library is PDFium
 * compiled to WebAssembly and translated to C; every call copies its data
 * into or out of the library's own memory.
 *
 * Rules that differ from a native PDFium build:
 * - FPDFBitmap_GetBuffer returns a pointer into the library's memory. It is
 *   valid only until the next call of any function of this library, because
 *   that memory may move when it grows. Copy or convert the pixels first.
 * - The library is not re-entrant; calls from several threads are serialised
 *   by an internal lock, but handles and buffers must still be used by one
 *   caller at a time.
 * - If the code inside traps (an out-of-bounds access, a failed check), the
 *   call returns its failure value (NULL, 0, nothing) and the library starts
 *   afresh on the next call: every handle handed out before the trap becomes
 *   invalid and is ignored by later calls (closing it does nothing). A trap in
 *   FPDF_LoadMemDocument is reported by FPDF_GetLastError as FPDF_ERR_FORMAT;
 *   the next FPDF_LoadMemDocument clears that.
 * - FPDF_InitLibrary needs to be called once; after a restart the library
 *   initialises itself again.
 *
 * Beside PDFium's own functions the library has lanes: separate instances of
 * PDFium, each with its own memory and lock, so that several threads can
 * render at once. A document is opened on one lane (DVPDF_LoadMemDocument);
 * every handle made from it belongs to that lane. PDFium's functions without
 * a handle argument work on lane 0.
 */
#ifndef DORVANELLE_FPDFVIEW_SUBSET_H_
#define DORVANELLE_FPDFVIEW_SUBSET_H_

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define FPDF_EXPORT __declspec(dllexport)
#else
#define FPDF_EXPORT __attribute__((visibility("default")))
#endif

typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_BYTESTRING;

#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

FPDF_EXPORT void FPDF_InitLibrary(void);
/* The bytes are copied; the caller's buffer is not needed after the call. */
FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument(const void* data_buf, int size,
                                               FPDF_BYTESTRING password);
FPDF_EXPORT unsigned long FPDF_GetLastError(void);
FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_EXPORT int FPDF_GetPageSizeByIndex(FPDF_DOCUMENT document, int page_index, double* width,
                                        double* height);
FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
FPDF_EXPORT FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha);
FPDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width,
                                          int height, FPDF_DWORD color);
FPDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                       int size_x, int size_y, int rotate, int flags);
/* Valid only until the next call into this library (see above). */
FPDF_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page);
FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document);

/* The number of lanes, 0 to count - 1. */
FPDF_EXPORT int DVPDF_LaneCount(void);
/* FPDF_LoadMemDocument and FPDF_GetLastError on a given lane. */
FPDF_EXPORT FPDF_DOCUMENT DVPDF_LoadMemDocument(int lane, const void* data_buf, int size,
                                                FPDF_BYTESTRING password);
FPDF_EXPORT unsigned long DVPDF_GetLastError(int lane);

#define DVPDF_RENDER_OK 0
#define DVPDF_RENDER_NO_PAGE 1   /* the page did not load */
#define DVPDF_RENDER_NO_BITMAP 2 /* no memory for the bitmap */
#define DVPDF_RENDER_NOT_DRAWN 3 /* no pixels came out */
/* Loads the page, moves its fill-only rectangles onto the dot grid (so that
 * a rectangle covers exactly the pixels whose centres lie inside it), draws
 * it over width x height pixels of an 8-bit gray bitmap filled white, with
 * rotation 0 and the given flags, copies the rows to out (out_stride bytes
 * apart) and closes the page. Returns one of DVPDF_RENDER_*. */
FPDF_EXPORT int DVPDF_RenderPageGray(FPDF_DOCUMENT document, int page_index, int width, int height,
                                     int flags, unsigned char* out, int out_stride);
/* The same with the page drawn over width x height pixels at (x, y) of a
 * bw x bh bitmap (what lies outside it is cut off), and the pixels left in
 * the library's memory: the bw x bh rows start at the returned pointer,
 * *stride bytes apart, and stay valid until the next DVPDF_RenderPageGrayIn
 * or FPDF_CloseDocument on the document's lane (or a trap on that lane).
 * NULL unless *result is DVPDF_RENDER_OK. */
FPDF_EXPORT const unsigned char* DVPDF_RenderPageGrayIn(FPDF_DOCUMENT document, int page_index,
                                                        int bw, int bh, int x, int y, int width,
                                                        int height, int flags, int* stride,
                                                        int* result);
/* The page turned by `rotate` quarter turns clockwise (0 to 3) and drawn
 * over width x height pixels (its size after the turn) at (x, y) of a bw x bh
 * gray bitmap filled white; x and y may be negative, what lies outside the
 * bitmap is cut off. Its rectangles go onto the dot grid of that drawing.
 * The rows are copied to out as by DVPDF_RenderPageGray. */
FPDF_EXPORT int DVPDF_RenderPagePlaced(FPDF_DOCUMENT document, int page_index, int bw, int bh,
                                       int x, int y, int width, int height, int rotate, int flags,
                                       unsigned char* out, int out_stride);

#ifdef __cplusplus
}
#endif

#endif
