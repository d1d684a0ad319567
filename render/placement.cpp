#include "render/placement.h"

#include <algorithm>
#include <cmath>

namespace dv {

labelPlan pagesAsTheyAre(const std::vector<sizeMM>& sizes) {
  labelPlan plan;
  plan.reserve(sizes.size());
  for (size_t i = 0; i < sizes.size(); i++) {
    labelPlace p;
    p.Page = static_cast<int>(i);
    p.Label = sizes[i];
    plan.push_back(p);
  }
  return plan;
}

Result<placedLabels> placePdfOnRoll(pdfPages& pages, const std::vector<sizeMM>& sizes, double rollW,
                                    double rollH) {
  (void)pages;
  if (rollW > 0 && rollH > 0) {
    std::string mismatch = sizeMismatch(sizes, rollW, rollH);
    if (!mismatch.empty()) return fail(Error(mismatch));
  }
  // Each label takes the size of its own page; the roll only served the check.
  placedLabels out;
  out.Labels = pagesAsTheyAre(sizes);
  return out;
}

grayImage placeRaster(const grayImage& page, const labelPlace& place, int dpi, int W, int H) {
  if (place.asItIs()) return fitLabel(page, W, H);
  grayImage out{W, H,
                std::vector<uint8_t>(static_cast<size_t>(std::max(W, 0)) * std::max(H, 0), 255)};
  if (page.W < 1 || page.H < 1 || W < 1 || H < 1 || !(place.Scale > 0)) return out;
  // Each label dot takes the page pixel under its centre: the label's dots
  // per millimetre, back through the scale and the turn, to the page's.
  const double dotMM = 1.0 / dotsPerMM(dpi);
  const double pxPerMM = dpi / 25.4;
  const double regionW = place.W > 0 ? place.W : page.W / pxPerMM;
  const double regionH = place.H > 0 ? place.H : page.H / pxPerMM;
  const int turn = ((place.Turn % 4) + 4) % 4;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      double u = (x + 0.5) * dotMM / place.Scale, v = (y + 0.5) * dotMM / place.Scale;
      double rx, ry;  // millimetres in the region before it was turned
      switch (turn) {
        case 1:
          rx = v, ry = regionH - u;
          break;
        case 2:
          rx = regionW - u, ry = regionH - v;
          break;
        case 3:
          rx = regionW - v, ry = u;
          break;
        default:
          rx = u, ry = v;
          break;
      }
      if (rx < 0 || ry < 0 || rx >= regionW || ry >= regionH) continue;
      int px = static_cast<int>((place.X + rx) * pxPerMM),
          py = static_cast<int>((place.Y + ry) * pxPerMM);
      if (px < 0 || py < 0 || px >= page.W || py >= page.H) continue;
      out.Pix[static_cast<size_t>(y) * W + x] =
          page.Pix[static_cast<size_t>(py) * page.W + px] < 128 ? 0 : 255;
    }
  return out;
}

Result<grayView> pdfPages::RenderPlaced(int lane, const labelPlace& place, int dpi, int W, int H,
                                        grayImage& own) {
  if (place.asItIs()) return RenderInPlace(lane, place.Page, dpi, W, H, own);
  auto img = RenderOn(lane, place.Page, dpi);
  if (!img) return fail(img.error());
  own = placeRaster(*img, place, dpi, W, H);
  return viewOf(own);
}

}  // namespace dv
