// Whole documents to printer data, and the page size check.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "base/format.h"
#include "render/pdf.h"
#include "render/tspl.h"
#include "render/zpl.h"

namespace dv {

std::vector<sizeMM> pdfSizes(const pdfPages& pages) {
  std::vector<sizeMM> sizes;
  int n = pages.Count();
  sizes.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; i++) sizes.push_back(pages.SizeMM(i));
  return sizes;
}

int pdfLanes(int available, size_t pages, int64_t largestLabelDots) {
  int64_t byMemory = std::max<int64_t>(2, kLanePixels / std::max<int64_t>(largestLabelDots, 1));
  int64_t lanes = std::min({int64_t{std::max(available, 1)}, byMemory,
                            static_cast<int64_t>(std::min<size_t>(pages, 64))});
  return static_cast<int>(std::max<int64_t>(lanes, 1));
}

namespace {

// Where each page's label (and the TSPL header before it, if any) goes in
// the output, and the output's size.
struct layout {
  struct page {
    size_t head = 0, headSize = 0;  // TSPL header before the label, if any
    size_t at = 0, size = 0;        // the label
  };
  std::vector<page> pages;
  size_t total = 0;
};

// The layout of the whole output, or the error that refuses the document.
Result<layout> plan(const labelPlan& labels, int dpi, bool zpl, bool flip, double gapMM) {
  if (labels.size() > kMaxPdfLabels)
    return fail(
        errorf("В PDF %d страниц, а Dorvanelle печатает из одного файла не больше %d "
               "этикеток. Разделите PDF на несколько файлов поменьше.",
               labels.size(), kMaxPdfLabels));
  layout l;
  l.pages.resize(labels.size());
  for (size_t i = 0; i < labels.size(); i++) {
    const sizeMM& size = labels[i].Label;
    int W = mmToDots(size.W, dpi), H = mmToDots(size.H, dpi);
    layout::page& p = l.pages[i];
    if (!zpl && (i == 0 || !(labels[i - 1].Label == size))) {
      std::string head;
      tsplHead(head, flip, size.W, size.H, gapMM);
      p.head = l.total;
      p.headSize = head.size();
      l.total += head.size();
    }
    p.at = l.total;
    p.size = zpl ? zplLabelSize(W, H, flip) : tsplLabelSize(W, H);
    l.total += p.size;
  }
  if (l.total > kMaxPrinterData)
    return fail(
        errorf("Из этого PDF для принтера получится %d МБ, а Dorvanelle отправляет не "
               "больше %d МБ за раз. Разделите PDF на несколько файлов поменьше.",
               (l.total + (1 << 20) - 1) >> 20, kMaxPrinterData >> 20));
  return l;
}

// Draws and encodes every page on all lanes of the document at once, each
// lane taking the next page not yet taken and writing its label into its
// place in the output; the output is complete when every lane is done.
Result<std::string> convert(pdfPages& pages, const labelPlan& labels, int dpi, bool flip,
                            double gapMM, bool zpl, std::vector<size_t>* labelEnds) {
  auto l = plan(labels, dpi, zpl, flip, gapMM);
  if (!l) return fail(l.error());
  const size_t n = labels.size();
  // The first page that failed, in page order, and why; pages after it are
  // not started.
  std::mutex failMu;
  size_t failedAt = n;
  std::optional<Error> failure;
  std::atomic<size_t> stopAt{n};
  auto failPage = [&](size_t i, Error e) {
    std::lock_guard lock(failMu);
    if (i < failedAt) {
      failedAt = i;
      failure = std::move(e);
      stopAt = i;
    }
  };

  // Every byte of the output is a header or a label written in its place by
  // one lane, so the output is not cleared first; a failed conversion
  // returns none of it. (The size the call passes on may be the grown
  // capacity in this library version: the layout's total is the size.)
  std::string buf;
  buf.resize_and_overwrite(l->total, [&](char* out, size_t) -> size_t {
    try {
      for (size_t i = 0; i < n; i++) {
        const layout::page& p = l->pages[i];
        if (!p.headSize) continue;
        std::string head;
        tsplHead(head, flip, labels[i].Label.W, labels[i].Label.H, gapMM);
        std::copy(head.begin(), head.end(), out + p.head);
      }
    } catch (const std::bad_alloc&) {
      failPage(0, errorf("не хватило памяти на страницу %d", 1));
      return 0;
    }
    std::atomic<size_t> next{0};
    auto work = [&](int lane) {
      grayImage own;  // the page, when the document cannot lend its own pixels
      for (size_t i; (i = next.fetch_add(1)) < n && i < stopAt.load();) {
        try {
          const labelPlace& place = labels[i];
          int W = mmToDots(place.Label.W, dpi), H = mmToDots(place.Label.H, dpi);
          auto img = pages.RenderPlaced(lane, place, dpi, W, H, own);
          if (!img) {
            failPage(i, img.error());
            continue;
          }
          const layout::page& p = l->pages[i];
          // The label must be what the layout left room for.
          bool fits = zpl ? zplLabelAt(out + p.at, p.size, *img, W, H, 1, flip)
                          : tsplLabelAt(out + p.at, p.size, *img, W, H, 1);
          if (!fits) failPage(i, errorf("страница %d PDF не нарисовалась", place.Page + 1));
        } catch (const std::bad_alloc&) {
          failPage(i, errorf("не хватило памяти на страницу %d", labels[i].Page + 1));
        } catch (const std::exception&) {
          failPage(i, errorf("страница %d PDF не нарисовалась", labels[i].Page + 1));
        }
      }
    };
    int64_t largest = 1;
    for (const labelPlace& place : labels)
      largest =
          std::max(largest, int64_t{mmToDots(place.Label.W, dpi)} * mmToDots(place.Label.H, dpi));
    int lanes = pdfLanes(pages.Lanes(), n, largest);
    std::vector<std::thread> helpers;
    for (int k = 1; k < lanes; k++) {
      try {
        helpers.emplace_back(work, k);
      } catch (const std::exception&) {
        break;  // no more threads: the lanes started so far do all pages
      }
    }
    work(0);
    for (std::thread& t : helpers) t.join();
    return failure ? 0 : l->total;
  });
  if (failure) return fail(*failure);
  if (labelEnds) {
    labelEnds->clear();
    for (const layout::page& p : l->pages) labelEnds->push_back(p.at + p.size);
  }
  return buf;
}

}  // namespace

Result<std::string> pdfToTSPL(pdfPages& pages, const labelPlan& plan, int dpi, bool flip,
                              double gapMM, std::vector<size_t>* labelEnds) {
  return convert(pages, plan, dpi, flip, gapMM, false, labelEnds);
}

Result<std::string> pdfToZPL(pdfPages& pages, const labelPlan& plan, int dpi, bool flip,
                             std::vector<size_t>* labelEnds) {
  return convert(pages, plan, dpi, flip, 0, true, labelEnds);
}

Result<std::string> pdfToTSPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi, bool flip,
                              double gapMM, std::vector<size_t>* labelEnds) {
  return convert(pages, pagesAsTheyAre(sizes), dpi, flip, gapMM, false, labelEnds);
}

Result<std::string> pdfToZPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi, bool flip,
                             std::vector<size_t>* labelEnds) {
  return convert(pages, pagesAsTheyAre(sizes), dpi, flip, 0, true, labelEnds);
}

std::string sizeMismatch(const std::vector<sizeMM>& sizes, double rollW, double rollH) {
  // Sizes carry one decimal; the margin keeps a difference of exactly 1 mm
  // (39.1 against 38.1, say) from failing on a binary rounding error.
  constexpr double kTolerance = 1 + 1e-9;
  std::vector<sizeMM> bad;
  for (const sizeMM& s : sizes) {
    bool fits = std::fabs(s.W - rollW) <= kTolerance && std::fabs(s.H - rollH) <= kTolerance;
    if (!fits && std::find(bad.begin(), bad.end(), s) == bad.end()) bad.push_back(s);
  }
  if (bad.empty()) return {};
  std::sort(bad.begin(), bad.end(),
            [](const sizeMM& a, const sizeMM& b) { return a.W != b.W ? a.W < b.W : a.H < b.H; });
  std::string list;
  for (const sizeMM& s : bad) {
    if (!list.empty()) list += ", ";
    list += significantFloat(s.W) + "×" + significantFloat(s.H);
  }
  return "В принтере рулон " + significantFloat(rollW) + "×" + significantFloat(rollH) +
         " мм, а этикетки " + list + " мм. Поменяйте рулон или размер в настройках принтера.";
}

}  // namespace dv
