// Pictures on the roll: the rules of placement.h with the picture's own
// resolution as its size, and scaling done here (the PDF library scales
// pages itself).
#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "render/placement.h"

namespace dv {

namespace {

std::string mm(double w, double h) { return significantFloat(w) + "×" + significantFloat(h); }

// One line of `n` source values resampled to `m` values, each the mean of
// the source it covers (scale m / n).
template <class T>
void resampleLine(const T* src, int n, int stride, float* dst, int m, int dstStride) {
  const double step = static_cast<double>(n) / m;
  for (int i = 0; i < m; i++) {
    double a = i * step, b = (i + 1) * step;
    int k0 = static_cast<int>(a), k1 = std::min(static_cast<int>(std::ceil(b)), n);
    double sum = 0, weight = 0;
    for (int k = k0; k < k1; k++) {
      double w = std::min<double>(b, k + 1) - std::max<double>(a, k);
      if (w <= 0) continue;
      sum += w * src[static_cast<size_t>(k) * stride];
      weight += w;
    }
    dst[static_cast<size_t>(i) * dstStride] = weight > 0 ? static_cast<float>(sum / weight) : 255;
  }
}

grayImage turnClockwise(const grayImage& img, int turn) {
  turn = ((turn % 4) + 4) % 4;
  // A quarter turn clockwise is orientation 6, a half turn 3, three quarters 8.
  grayImage out;
  const int W = img.W, H = img.H;
  out.W = turn % 2 ? H : W;
  out.H = turn % 2 ? W : H;
  out.Pix.resize(img.Pix.size());
  for (int y = 0; y < out.H; y++)
    for (int x = 0; x < out.W; x++) {
      int sx, sy;
      if (turn == 1)
        sx = y, sy = H - 1 - x;
      else if (turn == 2)
        sx = W - 1 - x, sy = H - 1 - y;
      else
        sx = W - 1 - y, sy = x;
      out.Pix[static_cast<size_t>(y) * out.W + x] = img.Pix[static_cast<size_t>(sy) * W + sx];
    }
  return out;
}

}  // namespace

grayImage scaleOnto(const grayImage& img, int turn, double sx, double sy, int W, int H) {
  grayImage out{W, H,
                std::vector<uint8_t>(static_cast<size_t>(std::max(W, 0)) * std::max(H, 0), 255)};
  if (img.W < 1 || img.H < 1 || W < 1 || H < 1 || !(sx > 0) || !(sy > 0)) return out;
  // Turned into a copy of its own only when it is turned at all.
  grayImage turned;
  if (((turn % 4) + 4) % 4) turned = turnClockwise(img, turn);
  const grayImage& t = turned.W ? turned : img;
  int tw = std::max(1, static_cast<int>(std::lround(t.W * sx)));
  int th = std::max(1, static_cast<int>(std::lround(t.H * sy)));
  tw = std::min(tw, W), th = std::min(th, H);
  // Across first (each row to tw values), then down (each column to th).
  std::vector<float> across(static_cast<size_t>(tw) * t.H);
  for (int y = 0; y < t.H; y++)
    resampleLine(t.Pix.data() + static_cast<size_t>(y) * t.W, t.W, 1,
                 across.data() + static_cast<size_t>(y) * tw, tw, 1);
  const int rows = t.H;
  turned = {};
  std::vector<float> down(static_cast<size_t>(tw) * th);
  for (int x = 0; x < tw; x++) resampleLine(across.data() + x, rows, tw, down.data() + x, th, tw);
  const int ox = (W - tw) / 2, oy = (H - th) / 2;
  for (int y = 0; y < th; y++)
    for (int x = 0; x < tw; x++)
      out.Pix[static_cast<size_t>(y + oy) * W + x + ox] = static_cast<uint8_t>(
          std::clamp(std::lround(down[static_cast<size_t>(y) * tw + x]), 0L, 255L));
  return out;
}

placedPicture placePictureOnRoll(grayImage picture, double densityX, double densityY, int dpi,
                                 double rollW, double rollH) {
  placedPicture out;
  const int dpm = dotsPerMM(dpi);
  if (!(rollW > 0 && rollH > 0)) {
    out.Label = {static_cast<double>(picture.W) / dpm, static_cast<double>(picture.H) / dpm};
    out.Image = std::move(picture);
    return out;
  }
  out.Label = {rollW, rollH};
  const int W = mmToDots(rollW, dpi), H = mmToDots(rollH, dpi);
  // At one pixel a dot, a picture up to a millimetre's worth of dots larger
  // than the label prints as it always did.
  const bool fitsAsItIs = picture.W <= W + dpm && picture.H <= H + dpm;
  const std::string roll = mm(rollW, rollH);

  // Its own resolution says a size that fits the roll.
  if (densityX > 0 && densityY > 0) {
    sizeMM own{picture.W / densityX, picture.H / densityY};
    rollFit f = fitOnRoll(own, rollW, rollH);
    if (f.Rule != rollFit::None) {
      double sx = f.Scale * dpm / densityX, sy = f.Scale * dpm / densityY;
      bool oneToOne = std::fabs(sx - 1) < 0.01 && std::fabs(sy - 1) < 0.01;
      if (!(f.Turn == 0 && oneToOne && fitsAsItIs)) {
        if (f.Turn) std::swap(sx, sy);
        out.Image = scaleOnto(picture, f.Turn, sx, sy, W, H);
        int dpiSaid = static_cast<int>(std::lround(densityX * 25.4));
        if (oneToOne)
          out.Said = "Повернул картинку, чтобы она легла на рулон.";
        else
          out.Said = format("%s картинку %d dpi под этикетку %s мм.",
                            f.Turn ? "Повернул и подогнал" : "Подогнал", dpiSaid, roll);
        out.Logged = format("%d×%d точек, %d dpi, %s мм: %sна рулон %s мм", picture.W, picture.H,
                            dpiSaid, mm(std::round(own.W * 10) / 10, std::round(own.H * 10) / 10),
                            f.Turn ? "повёрнута " : "", roll);
        return out;
      }
    }
  }
  if (fitsAsItIs) {
    out.Image = std::move(picture);
    return out;
  }
  // The roll's size turned, at one pixel a dot.
  if (std::abs(picture.H - W) <= dpm && std::abs(picture.W - H) <= dpm) {
    out.Image = scaleOnto(picture, 1, 1, 1, W, H);
    out.Said = "Повернул картинку, чтобы она легла на рулон.";
    out.Logged = format("%d×%d точек повёрнута на рулон %s мм", picture.W, picture.H, roll);
    return out;
  }
  // Larger than the label: the whole of it, smaller.
  double s = std::min(static_cast<double>(W) / picture.W, static_cast<double>(H) / picture.H);
  out.Image = scaleOnto(picture, 0, s, s, W, H);
  out.Said = format("Уменьшил картинку, чтобы она поместилась на этикетку %s мм.", roll);
  out.Logged =
      format("%d×%d точек уменьшена в %.3g раза на рулон %s мм", picture.W, picture.H, 1 / s, roll);
  return out;
}

}  // namespace dv
