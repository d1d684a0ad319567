// Documents opened by PDFium: the document lock, page sizes and rendering.
#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "base/cpu.h"
#include "base/format.h"
#include "core/log.h"
#include "render/pdf.h"
#include "render/pdf_user_unit.h"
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

class pdfiumDoc final : public pdfDoc {
 public:
  pdfiumDoc(pdfium::DOCUMENT doc, std::string data)
      : data_(std::move(data)), n_(pdfiumApi().GetPageCount(doc)), unit_(pdfUserUnit(data_)) {
    lanes_[0] = doc;
    opened_[0] = true;
    // Read once: a lane asking lane 0's document would wait for the page
    // lane 0 is drawing.
    sizes_.resize(static_cast<size_t>(std::max(n_, 0)));
    for (int i = 0; i < n_; i++)
      if (!pdfiumApi().GetPageSizeByIndex(doc, i, &sizes_[i].first, &sizes_[i].second))
        sizes_[i] = {0, 0};
  }
  ~pdfiumDoc() override { Close(); }

  void Close() override {
    if (!lanes_[0]) return;
    for (int i = 0; i < pdfium::kMaxLanes; i++) {
      if (lanes_[i]) pdfiumApi().CloseDocument(lanes_[i]);
      lanes_[i] = nullptr;
      opened_[i] = false;
    }
    data_.clear();
    data_.shrink_to_fit();
    docLock().release();
  }

  int Count() const override { return lanes_[0] ? n_ : 0; }

  sizeMM SizeMM(int page) const override {
    auto [w, h] = sizePt(page);
    return {roundMM(w), roundMM(h)};
  }

  // One lane per core, up to the library's lanes and the page count: each
  // lane holds the document once more (a few megabytes).
  int Lanes() const override {
    if (!lanes_[0]) return 1;
    int n = std::min({usableCores(), pdfium::kMaxLanes, pdfiumApi().LaneCount(), n_});
    return std::max(n, 1);
  }

  Result<grayImage> Render(int page, int dpi) override { return RenderOn(0, page, dpi); }
  Result<grayImage> RenderOn(int lane, int page, int dpi) override;
  Result<grayView> RenderInPlace(int lane, int page, int dpi, int W, int H,
                                 grayImage& own) override;
  Result<grayView> RenderPlaced(int lane, const labelPlace& place, int dpi, int W, int H,
                                grayImage& own) override;

 private:
  // The page's pixel size at `dpi` with the lane's document open, or why not.
  struct pixels {
    int lane, w, h;
  };
  Result<pixels> prepare(int lane, int page, int dpi);
  static Error failed(int result, int page);

  // The library ignores UserUnit: the size here, and so every size shown or
  // drawn, carries it.
  std::pair<double, double> sizePt(int page) const {
    if (!lanes_[0] || page < 0 || page >= n_) return {0, 0};
    auto [w, h] = sizes_[static_cast<size_t>(page)];
    return {w * unit_, h * unit_};
  }

  // Lane 0 is opened with the document, the others by their first page; each
  // lane's slot is touched only by the thread drawing on that lane.
  pdfium::DOCUMENT lanes_[pdfium::kMaxLanes] = {};
  bool opened_[pdfium::kMaxLanes] = {};
  std::string data_;  // the bytes each lane loads
  int n_;
  double unit_;  // UserUnit: points per unit of the page's own space
  std::vector<std::pair<double, double>> sizes_;  // of every page, in units of its own space
};

Result<pdfiumDoc::pixels> pdfiumDoc::prepare(int lane, int page, int dpi) {
  auto [wpt, hpt] = sizePt(page);
  double wpx = std::ceil(dpi * wpt / 72 - 0.000001);
  double hpx = std::ceil(dpi * hpt / 72 - 0.000001);
  if (!(wpx > 0) || !(hpx > 0) || wpx * hpx > kMaxPagePixels)
    return fail(errorf("страница %d размером %.0f×%.0f мм — это не этикетка", page + 1,
                       wpt * 25.4 / 72, hpt * 25.4 / 72));
  if (lane < 0 || lane >= pdfium::kMaxLanes) lane = 0;
  if (lanes_[0] && !opened_[lane]) {
    opened_[lane] = true;
    lanes_[lane] =
        pdfiumApi().LoadMemDocumentOn(lane, data_.data(), static_cast<int>(data_.size()), nullptr);
  }
  if (!lanes_[lane]) return fail(errorf("страница %d PDF не открылась", page + 1));
  return pixels{lane, static_cast<int>(wpx), static_cast<int>(hpx)};
}

Error pdfiumDoc::failed(int result, int page) {
  switch (result) {
    case pdfium::kRenderNoPage:
      return errorf("страница %d PDF не открылась", page + 1);
    case pdfium::kRenderNoBitmap:
      return errorf("не хватило памяти на страницу %d", page + 1);
    default:
      return errorf("страница %d PDF не нарисовалась", page + 1);
  }
}

// The library puts rectangles (barcode bars) on the dot grid before it draws:
// each covers the dots whose centres it covers, in both directions.
Result<grayImage> pdfiumDoc::RenderOn(int lane, int page, int dpi) {
  auto px = prepare(lane, page, dpi);
  if (!px) return fail(px.error());
  grayImage out{px->w, px->h, {}};
  try {
    out.Pix.resize(static_cast<size_t>(px->w) * px->h);
  } catch (const std::bad_alloc&) {
    return fail(errorf("не хватило памяти на страницу %d", page + 1));
  }
  int r = pdfiumApi().RenderPageGray(lanes_[px->lane], page, px->w, px->h, pdfium::kPrintFlags,
                                     out.Pix.data(), px->w);
  if (r != pdfium::kRenderOK) return fail(failed(r, page));
  return out;
}

// No copy: the library draws the page onto the label as fitLabel places it
// (centred, or cut at the right and the bottom), and the encoder reads the
// rows from the library's memory.
Result<grayView> pdfiumDoc::RenderInPlace(int lane, int page, int dpi, int W, int H, grayImage&) {
  auto px = prepare(lane, page, dpi);
  if (!px) return fail(px.error());
  int bw = W, bh = H;
  if (bw < 1 || bh < 1) bw = px->w, bh = px->h;  // no label to place it on: the page as it is
  int x = std::max((bw - px->w) / 2, 0), y = std::max((bh - px->h) / 2, 0);
  int stride = 0, r = pdfium::kRenderNotDrawn;
  const unsigned char* rows = pdfiumApi().RenderPageGrayIn(
      lanes_[px->lane], page, bw, bh, x, y, px->w, px->h, pdfium::kPrintFlags, &stride, &r);
  if (r != pdfium::kRenderOK || !rows || stride < bw) return fail(failed(r, page));
  return grayView{rows, bw, bh, stride};
}

// The library turns the page, scales it and draws the label's part of it at
// an offset, its rectangles on the label's dot grid; what lies outside the
// place's clip is then made white.
Result<grayView> pdfiumDoc::RenderPlaced(int lane, const labelPlace& place, int dpi, int W, int H,
                                         grayImage& own) {
  if (place.asItIs() || W < 1 || H < 1) return RenderInPlace(lane, place.Page, dpi, W, H, own);
  auto px = prepare(lane, place.Page, dpi);
  if (!px) return fail(px.error());
  const int turn = ((place.Turn % 4) + 4) % 4;
  auto [wpt, hpt] = sizePt(place.Page);
  const double pw = wpt * 25.4 / 72, ph = hpt * 25.4 / 72;  // the page in mm
  const double k = dpi / 25.4 * place.Scale;                // label dots per page mm
  // The page turned, in dots, and the window (the part of the page that
  // becomes the label) in the turned page's millimetres.
  const bool odd = turn % 2;
  const double tw = odd ? ph : pw, th = odd ? pw : ph;
  int sw = static_cast<int>(std::ceil(tw * k - 0.000001)),
      sh = static_cast<int>(std::ceil(th * k - 0.000001));
  double X = place.X, Y = place.Y, RW = place.W > 0 ? place.W : pw, RH = place.H > 0 ? place.H : ph;
  if (!(place.W > 0)) X = 0, Y = 0;
  auto turned = [&](double x, double y, double& ox, double& oy) {
    switch (turn) {
      case 1:
        ox = ph - y, oy = x;
        break;
      case 2:
        ox = pw - x, oy = ph - y;
        break;
      case 3:
        ox = y, oy = pw - x;
        break;
      default:
        ox = x, oy = y;
        break;
    }
  };
  auto turnedRect = [&](double x, double y, double w, double h, double out[4]) {
    double ax, ay, bx, by;
    turned(x, y, ax, ay);
    turned(x + w, y + h, bx, by);
    out[0] = std::min(ax, bx), out[1] = std::min(ay, by);
    out[2] = std::max(ax, bx), out[3] = std::max(ay, by);
  };
  double win[4];
  turnedRect(X, Y, RW, RH, win);
  // The window centred on the label.
  int x = static_cast<int>(std::lround((W - (win[2] - win[0]) * k) / 2 - win[0] * k));
  int y = static_cast<int>(std::lround((H - (win[3] - win[1]) * k) / 2 - win[1] * k));
  if (sw < 1 || sh < 1 || static_cast<double>(sw) * sh > 4 * kMaxPagePixels)
    return fail(errorf("страница %d PDF не нарисовалась", place.Page + 1));
  try {
    own.W = W, own.H = H;
    own.Pix.assign(static_cast<size_t>(W) * H, 255);
  } catch (const std::bad_alloc&) {
    return fail(errorf("не хватило памяти на страницу %d", place.Page + 1));
  }
  int r = pdfiumApi().RenderPagePlaced(lanes_[px->lane], place.Page, W, H, x, y, sw, sh, turn,
                                       pdfium::kPrintFlags, own.Pix.data(), W);
  if (r != pdfium::kRenderOK) return fail(failed(r, place.Page));
  if (place.ClipW > 0) {
    double clip[4];
    turnedRect(place.ClipX, place.ClipY, place.ClipW, place.ClipH, clip);
    // Dots whose centres lie outside the clip.
    int cx0 = static_cast<int>(std::ceil(x + clip[0] * k - 0.5)),
        cy0 = static_cast<int>(std::ceil(y + clip[1] * k - 0.5)),
        cx1 = static_cast<int>(std::ceil(x + clip[2] * k - 0.5)),
        cy1 = static_cast<int>(std::ceil(y + clip[3] * k - 0.5));
    for (int row = 0; row < H; row++) {
      uint8_t* line = own.Pix.data() + static_cast<size_t>(row) * W;
      if (row < cy0 || row >= cy1) {
        std::fill(line, line + W, uint8_t{255});
        continue;
      }
      std::fill(line, line + std::clamp(cx0, 0, W), uint8_t{255});
      std::fill(line + std::clamp(cx1, 0, W), line + W, uint8_t{255});
    }
  }
  return viewOf(own);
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
  pdfium::DOCUMENT doc =
      api.LoadMemDocumentOn(0, data.data(), static_cast<int>(data.size()), nullptr);
  if (!doc) {
    unsigned long code = api.GetLastErrorOn(0);
    docLock().release();
    if (code == pdfium::kErrPassword || code == pdfium::kErrSecurity) return fail(errPdfPassword);
    return fail(errPdfDamaged);
  }
  return std::unique_ptr<pdfDoc>(std::make_unique<pdfiumDoc>(doc, std::move(data)));
}

}  // namespace dv
