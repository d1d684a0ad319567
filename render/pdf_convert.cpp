// Whole documents to printer data, and the page size check.
#include <algorithm>
#include <cmath>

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

namespace {

// The whole output's size, or the error that refuses the document.
Result<size_t> outputSize(const std::vector<sizeMM>& sizes, int dpi, bool zpl, bool flip,
                          double gapMM) {
  if (sizes.size() > kMaxPdfLabels)
    return fail(
        errorf("В PDF %d страниц, а Dorvanelle печатает из одного файла не больше %d "
               "этикеток. Разделите PDF на несколько файлов поменьше.",
               sizes.size(), kMaxPdfLabels));
  size_t total = 0;
  for (size_t i = 0; i < sizes.size(); i++) {
    int W = mmToDots(sizes[i].W, dpi), H = mmToDots(sizes[i].H, dpi);
    if (zpl) {
      total += zplLabelSize(W, H, flip);
    } else {
      if (i == 0 || !(sizes[i - 1] == sizes[i])) {
        std::string head;
        tsplHead(head, flip, sizes[i].W, sizes[i].H, gapMM);
        total += head.size();
      }
      total += tsplLabelSize(W, H);
    }
  }
  if (total > kMaxPrinterData)
    return fail(
        errorf("Из этого PDF для принтера получится %d МБ, а Dorvanelle отправляет не "
               "больше %d МБ за раз. Разделите PDF на несколько файлов поменьше.",
               (total + (1 << 20) - 1) >> 20, kMaxPrinterData >> 20));
  return total;
}

}  // namespace

Result<std::string> pdfToTSPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi, bool flip,
                              double gapMM) {
  auto size = outputSize(sizes, dpi, false, flip, gapMM);
  if (!size) return fail(size.error());
  std::string buf;
  buf.reserve(*size);
  for (size_t i = 0; i < sizes.size(); i++) {
    const sizeMM& s = sizes[i];
    if (i == 0 || !(sizes[i - 1] == s)) tsplHead(buf, flip, s.W, s.H, gapMM);
    auto img = pages.Render(static_cast<int>(i), dpi);
    if (!img) return fail(img.error());
    tsplLabel(buf, *img, mmToDots(s.W, dpi), mmToDots(s.H, dpi), 1);
  }
  return buf;
}

Result<std::string> pdfToZPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi,
                             bool flip) {
  auto size = outputSize(sizes, dpi, true, flip, 0);
  if (!size) return fail(size.error());
  std::string buf;
  buf.reserve(*size);
  for (size_t i = 0; i < sizes.size(); i++) {
    auto img = pages.Render(static_cast<int>(i), dpi);
    if (!img) return fail(img.error());
    zplLabel(buf, *img, mmToDots(sizes[i].W, dpi), mmToDots(sizes[i].H, dpi), 1, flip);
  }
  return buf;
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
