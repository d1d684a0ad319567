// Labels on a sheet, found in a coarse drawing of the page: the ink is cut
// along white bands, recursively, into the fewest regions that each fit the
// roll; a region that fits is not cut further, so a label's own white space
// never splits it.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "render/placement.h"

namespace dv {

namespace {

constexpr int kInk = 192;            // darker than this is ink
constexpr double kMinBandMM = 2;     // white bands narrower than this split nothing
constexpr double kMarkMM = 12;       // cut marks and dashes are at most this long
constexpr double kLineMM = 3;        // and at least this: shorter ones may be letters
constexpr double kLabelShare = 0.3;  // a label's ink spans at least this share of the roll each way
constexpr int kMaxCandidates = 12;   // bands tried per region, the widest first
constexpr int kMaxSteps = 4000;      // regions looked at, at most
constexpr int kNoFit = 1 << 20;

struct box {
  int x0, y0, x1, y1;  // half-open, in pixels
  bool operator<(const box& o) const {
    return std::tie(x0, y0, x1, y1) < std::tie(o.x0, o.y0, o.x1, o.y1);
  }
};

struct solved {
  int labels = 0;                           // kNoFit: the ink here does not split into labels
  std::vector<std::pair<box, box>> leaves;  // (ink, cell)
};

class sheet {
 public:
  sheet(const grayImage& img, int dpi, double rollW, double rollH)
      : w_(img.W), h_(img.H), mmPerPx_(25.4 / dpi), rollW_(rollW), rollH_(rollH) {
    ink_.resize(static_cast<size_t>(w_) * h_);
    for (size_t i = 0; i < ink_.size(); i++) ink_[i] = img.Pix[i] < kInk;
    dropMarks();
  }

  solved solve(const box& cell) {
    if (auto it = memo_.find(cell); it != memo_.end()) return it->second;
    solved out = solveOnce(cell);
    memo_[cell] = out;
    return out;
  }

  double mm(int px) const { return px * mmPerPx_; }

 private:
  bool at(int x, int y) const { return ink_[static_cast<size_t>(y) * w_ + x]; }

  // Cut marks and dashes of cut lines: short components drawn with thin
  // lines (their dots few for their box), longer than a letter of small print.
  void dropMarks() {
    std::vector<uint8_t> seen(ink_.size(), 0);
    std::vector<int> stack, members;
    const int markPx = static_cast<int>(kMarkMM / mmPerPx_);
    const int linePx = static_cast<int>(std::ceil(kLineMM / mmPerPx_));
    for (int start = 0; start < w_ * h_; start++) {
      if (!ink_[start] || seen[start]) continue;
      members.clear();
      stack.push_back(start);
      seen[start] = 1;
      int x0 = w_, y0 = h_, x1 = -1, y1 = -1;
      while (!stack.empty()) {
        int i = stack.back();
        stack.pop_back();
        members.push_back(i);
        int x = i % w_, y = i / w_;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_) continue;
            int j = ny * w_ + nx;
            if (ink_[j] && !seen[j]) seen[j] = 1, stack.push_back(j);
          }
      }
      int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
      bool small = std::max(bw, bh) <= markPx && std::max(bw, bh) >= linePx;
      bool thin = static_cast<int>(members.size()) <= 2 * (bw + bh);
      if (small && thin)
        for (int i : members) ink_[i] = 0;
    }
  }

  // The box around the ink of `cell`; x1 == x0 when there is none.
  box inkBox(const box& c) const {
    box b{c.x1, c.y1, c.x0, c.y0};
    for (int y = c.y0; y < c.y1; y++)
      for (int x = c.x0; x < c.x1; x++)
        if (at(x, y)) {
          b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x + 1);
          b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y + 1);
        }
    if (b.x1 <= b.x0) return {c.x0, c.y0, c.x0, c.y0};
    return b;
  }

  bool fits(const box& b) const {
    double w = mm(b.x1 - b.x0), h = mm(b.y1 - b.y0);
    constexpr double near = 1.03, slack = 1 + 1e-9;
    return (w <= rollW_ * near + slack && h <= rollH_ * near + slack) ||
           (h <= rollW_ * near + slack && w <= rollH_ * near + slack);
  }

  struct band {
    bool across;  // a band across the page (rows), else down it (columns)
    int from, to;
  };

  // White bands inside the ink box, the widest first.
  std::vector<band> bands(const box& b) const {
    std::vector<band> out;
    const int minPx = std::max(1, static_cast<int>(std::ceil(kMinBandMM / mmPerPx_)));
    auto scan = [&](bool across, int lo, int hi, auto empty) {
      int run = -1;
      for (int i = lo; i <= hi; i++) {
        bool white = i < hi && empty(i);
        if (white && run < 0) run = i;
        if (!white && run >= 0) {
          if (i - run >= minPx) out.push_back({across, run, i});
          run = -1;
        }
      }
    };
    scan(true, b.y0, b.y1, [&](int y) {
      for (int x = b.x0; x < b.x1; x++)
        if (at(x, y)) return false;
      return true;
    });
    scan(false, b.x0, b.x1, [&](int x) {
      for (int y = b.y0; y < b.y1; y++)
        if (at(x, y)) return false;
      return true;
    });
    std::stable_sort(out.begin(), out.end(),
                     [](const band& a, const band& c) { return a.to - a.from > c.to - c.from; });
    if (out.size() > kMaxCandidates) out.resize(kMaxCandidates);
    return out;
  }

  solved solveOnce(const box& cell) {
    solved out;
    if (++steps_ > kMaxSteps) {
      out.labels = kNoFit;
      return out;
    }
    box ink = inkBox(cell);
    if (ink.x1 == ink.x0) return out;
    if (fits(ink)) {
      out.labels = 1;
      out.leaves.push_back({ink, cell});
      return out;
    }
    out.labels = kNoFit;
    for (const band& b : bands(ink)) {
      int mid = (b.from + b.to) / 2;
      box first = cell, second = cell;
      if (b.across)
        first.y1 = mid, second.y0 = mid;
      else
        first.x1 = mid, second.x0 = mid;
      solved s1 = solve(first);
      if (s1.labels >= out.labels) continue;
      solved s2 = solve(second);
      if (s1.labels + s2.labels >= out.labels) continue;
      out.labels = s1.labels + s2.labels;
      out.leaves = s1.leaves;
      out.leaves.insert(out.leaves.end(), s2.leaves.begin(), s2.leaves.end());
    }
    return out;
  }

  int w_, h_;
  double mmPerPx_, rollW_, rollH_;
  std::vector<uint8_t> ink_;
  std::map<box, solved> memo_;
  int steps_ = 0;
};

}  // namespace

std::vector<inkRegion> sheetRegions(const grayImage& img, int dpi, double rollW, double rollH) {
  if (img.W < 1 || img.H < 1 || dpi < 1 || !(rollW > 0) || !(rollH > 0)) return {};
  sheet s(img, dpi, rollW, rollH);
  solved all = s.solve({0, 0, img.W, img.H});
  if (all.labels == 0 || all.labels >= kNoFit) return {};
  std::vector<inkRegion> out;
  for (const auto& [ink, cell] : all.leaves) {
    inkRegion r;
    r.X = s.mm(ink.x0), r.Y = s.mm(ink.y0);
    r.W = s.mm(ink.x1 - ink.x0), r.H = s.mm(ink.y1 - ink.y0);
    r.CellX = s.mm(cell.x0), r.CellY = s.mm(cell.y0);
    r.CellW = s.mm(cell.x1 - cell.x0), r.CellH = s.mm(cell.y1 - cell.y0);
    out.push_back(r);
  }
  // Stray text beside the labels (a footer, a note) is no label of its own;
  // a page with nothing of a label's size is no sheet of labels.
  const double shortSide = std::min(rollW, rollH), longSide = std::max(rollW, rollH);
  std::erase_if(out, [&](const inkRegion& r) {
    return std::min(r.W, r.H) < kLabelShare * shortSide ||
           std::max(r.W, r.H) < kLabelShare * longSide;
  });
  // Top to bottom, left to right: regions whose cells start within 5 mm of
  // each other down the page are one row.
  std::sort(out.begin(), out.end(), [](const inkRegion& a, const inkRegion& b) {
    if (std::fabs(a.CellY - b.CellY) > 5) return a.CellY < b.CellY;
    return a.CellX < b.CellX;
  });
  return out;
}

}  // namespace dv
