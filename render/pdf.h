// PDF documents for label printing: pages rendered by PDFium to gray rasters,
// whole documents to TSPL or ZPL, and the check of page sizes against the roll.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "render/label_place.h"
#include "render/raster.h"

namespace dv {

extern const Error errPdfDamaged;   // "Файл не открывается как PDF: …"
extern const Error errPdfPassword;  // "PDF закрыт паролем. …"
extern const Error errPdfLibrary;  // "Не запустилась часть Dorvanelle, которая читает PDF. …"

// What the conversions need of a document.
class pdfPages {
 public:
  virtual ~pdfPages() = default;
  virtual int Count() const = 0;
  // Page index from 0; errors count pages from 1.
  virtual Result<grayImage> Render(int page, int dpi) = 0;
  virtual sizeMM SizeMM(int page) const = 0;
  // How many pages may be drawn at the same time, each by RenderOn on a lane
  // of its own (0 to Lanes() - 1) from a thread of its own; lane 0 is Render.
  virtual int Lanes() const { return 1; }
  virtual Result<grayImage> RenderOn(int lane, int page, int dpi) {
    (void)lane;
    return Render(page, dpi);
  }
  // The page drawn on `lane` for a label of W × H dots and read where it is,
  // valid until the lane draws again: either the page's raster (the encoder
  // centres it) or already the label, the page placed on it as fitLabel
  // places it. By default a raster of RenderOn kept in `own`.
  virtual Result<grayView> RenderInPlace(int lane, int page, int dpi, int W, int H,
                                         grayImage& own) {
    (void)W;
    (void)H;
    auto img = RenderOn(lane, page, dpi);
    if (!img) return fail(img.error());
    own = std::move(*img);
    return viewOf(own);
  }
  // The label `place` names, W × H dots, drawn on `lane` as RenderInPlace
  // lends it. A page as it is goes through RenderInPlace; other places are
  // drawn whole and placed by placeRaster.
  virtual Result<grayView> RenderPlaced(int lane, const labelPlace& place, int dpi, int W, int H,
                                        grayImage& own);
};

// An open document; Close (also done by the destructor) lets the next one open.
class pdfDoc : public pdfPages {
 public:
  virtual void Close() = 0;
};

// Opens a document from its bytes. At most one document is open in the
// process: a second call waits until the first is closed.
Result<std::unique_ptr<pdfDoc>> openPDFium(std::string data);

std::vector<sizeMM> pdfSizes(const pdfPages& pages);

// What one document may become, checked from its page sizes before anything
// is rendered: the printer data is built whole in memory, and a broken page
// tree can name one page many thousand times.
inline constexpr size_t kMaxPdfLabels = 1000;
inline constexpr size_t kMaxPrinterData = size_t{512} << 20;

// How many lanes draw a document: each holds the label it draws at the
// printer's resolution, and a few lanes already keep far ahead of any printer
// (a label prints in about a second and is drawn in half a millisecond), so
// the lanes together hold at most kLanePixels dots, yet two may always run.
// Never more than the document's lanes (`available`) or its pages.
inline constexpr int64_t kLanePixels = int64_t{4} << 20;
int pdfLanes(int available, size_t pages, int64_t largestLabelDots);

// Runs of consecutive labels of equal size share one TSPL header. The output
// is sized once; more than kMaxPdfLabels labels or kMaxPrinterData bytes fail.
// Labels are drawn on all lanes of the document at once and put in the
// plan's order; the first label (in that order) that fails fails the whole.
// When `labelEnds` is given it gets, for each label, where it ends in the
// output.
Result<std::string> pdfToTSPL(pdfPages& pages, const labelPlan& plan, int dpi, bool flip,
                              double gapMM, std::vector<size_t>* labelEnds = nullptr);
Result<std::string> pdfToZPL(pdfPages& pages, const labelPlan& plan, int dpi, bool flip,
                             std::vector<size_t>* labelEnds = nullptr);
// Every page as it is (pagesAsTheyAre).
Result<std::string> pdfToTSPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi, bool flip,
                              double gapMM, std::vector<size_t>* labelEnds = nullptr);
Result<std::string> pdfToZPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi, bool flip,
                             std::vector<size_t>* labelEnds = nullptr);

// Empty when every page is within 1 mm of the roll in both directions;
// otherwise the text for the user naming each size that does not fit.
std::string sizeMismatch(const std::vector<sizeMM>& sizes, double rollW, double rollH);

}  // namespace dv
