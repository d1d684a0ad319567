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

// What one document may become, checked from its plan before anything is
// drawn: a broken page tree can name one page many thousand times.
inline constexpr size_t kMaxPdfLabels = 1000;
inline constexpr size_t kMaxPrinterData = size_t{512} << 20;

// How many lanes draw a document: one per core, never more than the
// document's lanes (`available`) or its pages. Each lane holds one label at
// a time; a label of more than kLanePixels dots (larger than A4 at 300 dpi)
// is drawn on two lanes only, so that the largest pages do not multiply.
inline constexpr int64_t kLanePixels = int64_t{16} << 20;
int pdfLanes(int available, size_t pages, int64_t largestLabelDots);

// Where each label of the plan ends in the printer data (a TSPL header runs
// before the first label of each run of equal sizes), or the error that
// refuses the document: more than kMaxPdfLabels labels or kMaxPrinterData
// bytes. Nothing is drawn.
Result<std::vector<size_t>> pdfLabelEnds(const labelPlan& plan, int dpi, bool zpl, bool flip,
                                         double gapMM);

// The printer data of a document made label by label in the plan's order:
// the lanes draw ahead of the reader, holding at most a few labels per lane,
// so that the first label can leave while the others are drawn.
class pdfLabelStream {
 public:
  virtual ~pdfLabelStream() = default;
  // The next label's bytes, with the TSPL header in front where a run
  // starts; valid until the next call; empty once every label has been
  // given. The first label (in plan order) that could not be drawn fails
  // here, and nothing follows it.
  virtual Result<std::string_view> Next() = 0;
  // Where each label ends in the whole, as pdfLabelEnds.
  virtual const std::vector<size_t>& Ends() const = 0;
  // Labels given whole so far.
  virtual size_t Given() const = 0;
};

// Checks the plan as pdfLabelEnds does and starts drawing at once. The
// stream draws on `pages`, which must outlive it; ending it early stops the
// lanes.
Result<std::unique_ptr<pdfLabelStream>> streamPDF(pdfPages& pages, const labelPlan& plan, int dpi,
                                                  bool zpl, bool flip, double gapMM);

// The whole printer data at once, as the stream gives it: the same bytes.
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
