// Documents opened by PDFium: the document lock, page sizes and rendering.
#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "base/format.h"
#include "core/log.h"
#include "render/pdf.h"
#include "render/pdfium_library.h"

namespace dv {

const Error errPdfDamaged(
    "Файл не открывается как PDF: возможно, он повреждён или скачан не до конца.");
const Error errPdfPassword("PDF закрыт паролем. Откройте его и сохраните копию без пароля.");
const Error errPdfLibrary(
    "Не запустилась часть Dorvanelle, которая читает PDF. Нажмите «Помочь с печатью» в окне "
    "Dorvanelle, разберёмся.");

namespace {

constexpr double kMaxPagePixels = 60000000;

// Held from a successful open to Close, possibly by different threads, so a
// flag under a mutex rather than a mutex itself.
class documentLock {
 public:
  void take() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return !held_; });
    held_ = true;
  }
  void release() {
    {
      std::lock_guard l(m_);
      held_ = false;
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
};

documentLock& docLock() {
  static documentLock l;
  return l;
}

struct pageCloser {
  void operator()(pdfium::PAGE p) const { pdfiumApi().ClosePage(p); }
};
struct bitmapDestroyer {
  void operator()(pdfium::BITMAP b) const { pdfiumApi().BitmapDestroy(b); }
};
using pageHandle = std::unique_ptr<std::remove_pointer_t<pdfium::PAGE>, pageCloser>;
using bitmapHandle = std::unique_ptr<std::remove_pointer_t<pdfium::BITMAP>, bitmapDestroyer>;

class pdfiumDoc final : public pdfDoc {
 public:
  pdfiumDoc(pdfium::DOCUMENT doc, std::string data)
      : doc_(doc), data_(std::move(data)), n_(pdfiumApi().GetPageCount(doc)) {}
  ~pdfiumDoc() override { Close(); }

  void Close() override {
    if (!doc_) return;
    pdfiumApi().CloseDocument(doc_);
    doc_ = nullptr;
    data_.clear();
    data_.shrink_to_fit();
    docLock().release();
  }

  int Count() const override { return doc_ ? n_ : 0; }

  sizeMM SizeMM(int page) const override {
    auto [w, h] = sizePt(page);
    return {roundMM(w), roundMM(h)};
  }

  Result<grayImage> Render(int page, int dpi) override;

 private:
  std::pair<double, double> sizePt(int page) const {
    double w = 0, h = 0;
    if (!doc_ || !pdfiumApi().GetPageSizeByIndex(doc_, page, &w, &h)) return {0, 0};
    return {w, h};
  }

  pdfium::DOCUMENT doc_;
  std::string data_;  // the library may read the document from these bytes until it is closed
  int n_;
};

Result<grayImage> pdfiumDoc::Render(int page, int dpi) {
  const pdfium::api& api = pdfiumApi();
  auto [wpt, hpt] = sizePt(page);
  double wpx = std::ceil(dpi * wpt / 72 - 0.000001);
  double hpx = std::ceil(dpi * hpt / 72 - 0.000001);
  if (!(wpx > 0) || !(hpx > 0) || wpx * hpx > kMaxPagePixels)
    return fail(errorf("страница %d размером %.0f×%.0f мм — это не этикетка", page + 1,
                       wpt * 25.4 / 72, hpt * 25.4 / 72));
  int w = static_cast<int>(wpx), h = static_cast<int>(hpx);

  pageHandle pg(doc_ ? api.LoadPage(doc_, page) : nullptr);
  if (!pg) return fail(errorf("страница %d PDF не открылась", page + 1));

  // PDFium fills a path of one rectangle along the pixel grid with its width
  // rounded up, so a barcode bar of a whole number of dots would print a dot
  // wider. Drawn at 4 × 4 pixels a dot, an edge is off by at most a quarter
  // of a dot, and a dot is black only when more than half of it is covered,
  // as poppler draws it. The page is drawn in bands so that the bitmap is
  // never larger than one of the page at the printer's resolution.
  const int bandRows = std::max(1, h / (kBlock * kBlock));
  const int bw = kBlock * w, bh = kBlock * bandRows;
  bitmapHandle bm(api.BitmapCreate(bw, bh, 0));
  if (!bm) return fail(errorf("не хватило памяти на страницу %d", page + 1));

  grayImage out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (int y0 = 0; y0 < h; y0 += bandRows) {
    int rows = std::min(bandRows, h - y0);
    api.BitmapFillRect(bm.get(), 0, 0, bw, bh, 0xFFFFFFFF);
    api.RenderPageBitmap(bm.get(), pg.get(), 0, -kBlock * y0, bw, kBlock * h, 0,
                         pdfium::kPrintFlags);
    // The stride first: the buffer pointer is good only until the next call.
    int stride = api.BitmapGetStride(bm.get());
    const auto* px = static_cast<const uint8_t*>(api.BitmapGetBuffer(bm.get()));
    if (!px || stride < 4 * bw) return fail(errorf("страница %d PDF не нарисовалась", page + 1));
    grayFromBGRxBlocks(px, stride, w, rows, out.Pix.data() + static_cast<size_t>(y0) * w);
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<pdfDoc>> openPDFium(std::string data) {
  if (data.empty()) return fail(errPdfDamaged);
  if (auto r = pdfInit(); !r) {
    logf("PDF: %v", r.error());
    return fail(errPdfLibrary);
  }
  if (data.size() > static_cast<size_t>(INT_MAX)) return fail(errPdfDamaged);
  const pdfium::api& api = pdfiumApi();
  docLock().take();
  pdfium::DOCUMENT doc = api.LoadMemDocument(data.data(), static_cast<int>(data.size()), nullptr);
  if (!doc) {
    unsigned long code = api.GetLastError();
    docLock().release();
    if (code == pdfium::kErrPassword || code == pdfium::kErrSecurity) return fail(errPdfPassword);
    return fail(errPdfDamaged);
  }
  return std::unique_ptr<pdfDoc>(std::make_unique<pdfiumDoc>(doc, std::move(data)));
}

}  // namespace dv
