#include "render/placement.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/russian.h"

namespace dv {

namespace {

// Sizes carry one decimal: the margin keeps exactly 1 mm from failing on a
// binary rounding error.
constexpr double kTolerance = 1 + 1e-9;
constexpr double kNear = 0.03;        // each side within 3 % of the roll's
constexpr double kProportion = 0.01;  // and the proportions within 1 %
// The widest label a thermal label printer takes (a 4.25 inch head): a page
// narrower than this either way may be meant for a roll of its own size.
constexpr double kWidestRoll = 112;

bool within(double a, double b) { return std::fabs(a - b) <= kTolerance; }

std::string mm(double w, double h) { return significantFloat(w) + "×" + significantFloat(h); }

bool nearSize(double w, double h, double rollW, double rollH) {
  if (!(w > 0) || !(h > 0)) return false;
  if (std::fabs(w / rollW - 1) > kNear || std::fabs(h / rollH - 1) > kNear) return false;
  return std::fabs((w / h) / (rollW / rollH) - 1) <= kProportion;
}

// A4 is named as such; other sheets by their size.
std::string sheetName(sizeMM s) {
  double a = std::min(s.W, s.H), b = std::max(s.W, s.H);
  if (std::fabs(a - 210) <= 1 && std::fabs(b - 297) <= 1) return "A4";
  return mm(s.W, s.H) + " мм";
}

// How a region of ink (its box) becomes a label: as it is or turned, scaled
// down a little when it is slightly larger than the roll.
rollFit fitRegion(double w, double h, double rollW, double rollH) {
  rollFit f;
  if (w <= rollW + kTolerance && h <= rollH + kTolerance) {
    f.Rule = rollFit::AsItIs;
  } else if (h <= rollW + kTolerance && w <= rollH + kTolerance) {
    f.Rule = rollFit::Turned, f.Turn = 1;
  } else if (w <= rollW * (1 + kNear) && h <= rollH * (1 + kNear)) {
    f.Rule = rollFit::Scaled, f.Scale = std::min(rollW / w, rollH / h);
  } else if (h <= rollW * (1 + kNear) && w <= rollH * (1 + kNear)) {
    f.Rule = rollFit::Scaled, f.Turn = 1, f.Scale = std::min(rollW / h, rollH / w);
  }
  return f;
}

}  // namespace

rollFit fitOnRoll(sizeMM item, double rollW, double rollH) {
  rollFit f;
  if (within(item.W, rollW) && within(item.H, rollH)) {
    f.Rule = rollFit::AsItIs;
  } else if (within(item.H, rollW) && within(item.W, rollH)) {
    f.Rule = rollFit::Turned, f.Turn = 1;
  } else if (nearSize(item.W, item.H, rollW, rollH)) {
    f.Rule = rollFit::Scaled, f.Scale = std::min(rollW / item.W, rollH / item.H);
  } else if (nearSize(item.H, item.W, rollW, rollH)) {
    f.Rule = rollFit::Scaled, f.Turn = 1, f.Scale = std::min(rollW / item.H, rollH / item.W);
  }
  return f;
}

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
  placedLabels out;
  // Each label takes the size of its own page when every page fits the roll
  // (or no roll is set): exactly as before the other rules.
  if (!(rollW > 0 && rollH > 0) || sizeMismatch(sizes, rollW, rollH).empty()) {
    out.Labels = pagesAsTheyAre(sizes);
    return out;
  }
  int turned = 0, scaled = 0, sheets = 0, cut = 0;
  sizeMM firstScaled, firstSheet;
  std::vector<sizeMM> refused;
  std::string sheetRefusal;
  std::vector<std::string> logged;
  for (size_t i = 0; i < sizes.size(); i++) {
    const sizeMM s = sizes[i];
    labelPlace p;
    p.Page = static_cast<int>(i);
    p.Label = s;
    rollFit f = fitOnRoll(s, rollW, rollH);
    if (f.Rule == rollFit::AsItIs) {
      out.Labels.push_back(p);
      continue;
    }
    if (f.Rule == rollFit::Turned) {
      p.Label = {s.H, s.W};
      p.Turn = 1;
      turned++;
      logged.push_back(format("страница %d %s мм повёрнута", i + 1, mm(s.W, s.H)));
      out.Labels.push_back(p);
      continue;
    }
    if (f.Rule == rollFit::Scaled) {
      p.Label = {rollW, rollH};
      p.Turn = f.Turn;
      p.Scale = f.Scale;
      if (f.Turn) turned++;
      if (!scaled++) firstScaled = s;
      logged.push_back(format("страница %d %s мм %sв масштабе %.4g %% на рулон", i + 1,
                              mm(s.W, s.H), f.Turn ? "повёрнута и " : "", f.Scale * 100));
      out.Labels.push_back(p);
      continue;
    }
    // A page the roll fits into either way is no sheet: it is a label of
    // another size.
    bool larger = !(s.W <= rollW + kTolerance && s.H <= rollH + kTolerance) &&
                  !(s.H <= rollW + kTolerance && s.W <= rollH + kTolerance);
    if (!larger) {
      refused.push_back(s);
      continue;
    }
    auto coarse = pages.Render(p.Page, kSheetDpi);
    std::vector<inkRegion> regions;
    if (coarse) regions = sheetRegions(*coarse, kSheetDpi, rollW, rollH);
    if (regions.empty()) {
      // No roll could be as wide as a sheet: changing the roll is no advice.
      if (std::min(s.W, s.H) <= kWidestRoll) {
        refused.push_back(s);
        continue;
      }
      if (sheetRefusal.empty())
        sheetRefusal = format(
            "Страница %s больше рулона %s мм, а отдельных этикеток на ней не нашлось. Вырежьте "
            "этикетку из PDF по размеру рулона и перетащите ещё раз.",
            sheetName(s), mm(rollW, rollH));
      continue;
    }
    if (!sheets++) firstSheet = s;
    for (const inkRegion& r : regions) {
      rollFit rf = fitRegion(r.W, r.H, rollW, rollH);
      labelPlace q;
      q.Page = p.Page;
      q.Label = {rollW, rollH};
      q.Turn = rf.Turn;
      q.Scale = rf.Scale;
      // The window of the page that becomes the label, centred on the ink
      // and kept inside its cell where the cell is large enough.
      double ww = (rf.Turn ? rollH : rollW) / rf.Scale, wh = (rf.Turn ? rollW : rollH) / rf.Scale;
      auto settle = [](double inkAt, double inkLen, double len, double cellAt, double cellLen) {
        double at = inkAt + inkLen / 2 - len / 2;
        if (len <= cellLen) at = std::clamp(at, cellAt, cellAt + cellLen - len);
        return at;
      };
      q.X = settle(r.X, r.W, ww, r.CellX, r.CellW);
      q.Y = settle(r.Y, r.H, wh, r.CellY, r.CellH);
      q.W = ww;
      q.H = wh;
      q.ClipX = r.CellX, q.ClipY = r.CellY, q.ClipW = r.CellW, q.ClipH = r.CellH;
      out.Labels.push_back(q);
      cut++;
      logged.push_back(
          format("страница %d %s мм: этикетка %s мм, %.0f мм от левого края и %.0f от верхнего%s",
                 i + 1, mm(s.W, s.H), mm(std::round(r.W), std::round(r.H)), r.X, r.Y,
                 rf.Turn ? ", повёрнута" : ""));
    }
  }
  if (!sheetRefusal.empty()) return fail(Error(sheetRefusal));
  if (!refused.empty()) return fail(Error(sizeMismatch(refused, rollW, rollH)));

  if (sheets == 1 && sizes.size() == 1) {
    out.Said = cut == 1 ? "На листе " + sheetName(firstSheet) + " нашёл этикетку и напечатал её."
                        : format("На листе %s нашёл %d %s.", sheetName(firstSheet), cut,
                                 pluralRu(cut, "этикетку", "этикетки", "этикеток"));
  } else if (sheets > 0) {
    out.Said =
        format("На %d %s нашёл %d %s.", sheets, pluralRu(sheets, "листе", "листах", "листах"), cut,
               pluralRu(cut, "этикетку", "этикетки", "этикеток"));
  } else if (scaled > 0) {
    out.Said =
        format("%s этикетк%s %s мм под рулон %s мм.", turned ? "Повернул и подогнал" : "Подогнал",
               scaled == 1 ? "у" : "и", mm(firstScaled.W, firstScaled.H), mm(rollW, rollH));
  } else if (turned == 1) {
    out.Said = "Повернул этикетку, чтобы она легла на рулон.";
  } else if (turned > 1) {
    out.Said = "Повернул этикетки, чтобы они легли на рулон.";
  }
  std::string joined;
  for (const std::string& l : logged) joined += (joined.empty() ? "" : "; ") + l;
  out.Logged = format("рулон %s мм: %s", mm(rollW, rollH), joined);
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
  // The placed region is centred on the label.
  const double turnedW = (turn % 2 ? regionH : regionW) * place.Scale;
  const double turnedH = (turn % 2 ? regionW : regionH) * place.Scale;
  const double offX = (W * dotMM - turnedW) / 2, offY = (H * dotMM - turnedH) / 2;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      double u = ((x + 0.5) * dotMM - offX) / place.Scale;
      double v = ((y + 0.5) * dotMM - offY) / place.Scale;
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
      double pxmm = place.X + rx, pymm = place.Y + ry;
      if (place.ClipW > 0 &&
          (pxmm < place.ClipX || pymm < place.ClipY || pxmm >= place.ClipX + place.ClipW ||
           pymm >= place.ClipY + place.ClipH))
        continue;
      int px = static_cast<int>(pxmm * pxPerMM), py = static_cast<int>(pymm * pxPerMM);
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
