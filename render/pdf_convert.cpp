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

Result<std::string> pdfToTSPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi, bool flip,
                              double gapMM) {
  std::string buf;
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
  std::string buf;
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
