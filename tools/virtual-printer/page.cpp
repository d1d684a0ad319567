/*
 * Records drawing commands as a list of rectangles and bitmaps, and paints them when the label's
 * size is known. Boxes and text are broken down into plain rectangles on entry, so render() knows
 * just two kinds of operation. The extents come from the same list, and rendering leaves it
 * unchanged, so a page can be printed again.
 */
#include "page.h"

#include <algorithm>

#include "glyphs.h"

namespace vprinter {

void Page::rect(int x, int y, int w, int h, Ink ink) {
  if (w <= 0 || h <= 0) return;
  ops_.push_back(Op{.x = x, .y = y, .w = w, .h = h, .ink = ink});
}

void Page::box(int x, int y, int w, int h, int thickness) {
  if (thickness < 1) thickness = 1;
  // Two edges that meet or overlap leave no hole: 10 dots wide with thickness 5 is solid.
  if (2 * thickness >= w || 2 * thickness >= h) {
    rect(x, y, w, h);
    return;
  }
  rect(x, y, w, thickness);
  rect(x, y + h - thickness, w, thickness);
  // The sides fit between the top and bottom bars: a 100 x 50 box of thickness 2 gets sides 46
  // dots high, starting at y + 2.
  rect(x, y + thickness, thickness, h - 2 * thickness);
  rect(x + w - thickness, y + thickness, thickness, h - 2 * thickness);
}

void Page::bitmap(int x, int y, int rowBytes, int rows, std::vector<uint8_t> bits, bool oneIsBlack,
                  BitmapMode mode) {
  if (rowBytes <= 0 || rows <= 0) return;
  // Brings the data to exactly rowBytes * rows, because render() indexes it without a check.
  // Missing bytes become white in either polarity.
  bits.resize(size_t(rowBytes) * rows, oneIsBlack ? 0x00 : 0xFF);
  ops_.push_back(Op{.x = x,
                    .y = y,
                    .w = rowBytes * 8,
                    .h = rows,
                    .isBitmap = true,
                    .rowBytes = rowBytes,
                    .bits = std::move(bits),
                    .oneIsBlack = oneIsBlack,
                    .mode = mode});
}

void Page::text(int x, int y, std::string_view utf8, const TextStyle& style) {
  double cellW = std::clamp(style.cellW, 1.0, 1000.0), cellH = std::clamp(style.cellH, 1.0, 1000.0);
  for (const GlyphRect& g : layoutText(utf8.substr(0, 1000), cellW, cellH, style.rotation))
    rect(x + g.x, y + g.y, g.w, g.h);
}

int Page::extentW() const {
  // Starts at 1 so that an empty page still has a size. White operations and a bitmap's padding
  // bits count too.
  int w = 1;
  for (const Op& op : ops_) w = std::max(w, op.x + op.w);
  return w;
}

int Page::extentH() const {
  int h = 1;
  for (const Op& op : ops_) h = std::max(h, op.y + op.h);
  return h;
}

static void paint(uint8_t& dot, Ink ink) {
  if (ink == Ink::kBlack)
    dot = 0;
  else if (ink == Ink::kWhite)
    dot = 255;
  else
    dot = dot == 0 ? 255 : 0;
}

Raster Page::render(int w, int h, bool& clipped) const {
  Raster r(w, h);
  clipped = false;
  // Order matters: white erases and invert flips whatever earlier operations left.
  for (const Op& op : ops_) {
    if (!op.isBitmap) {
      // Rectangles may be huge; only the part on the label is walked.
      if (op.ink != Ink::kWhite && (op.x < 0 || op.y < 0 || op.x + op.w > w || op.y + op.h > h))
        clipped = true;
      for (int y = std::max(0, op.y); y < std::min(h, op.y + op.h); ++y)
        for (int x = std::max(0, op.x); x < std::min(w, op.x + op.w); ++x)
          paint(r.at(x, y), op.ink);
      continue;
    }
    for (int dy = 0; dy < op.h; ++dy) {
      for (int dx = 0; dx < op.w; ++dx) {
        int x = op.x + dx, y = op.y + dy;
        // The leftmost dot is the top bit: dx = 10 reads byte 1 with mask 0x20.
        bool one = op.bits[size_t(dy) * op.rowBytes + dx / 8] & (0x80 >> (dx % 8));
        bool black = one == op.oneIsBlack;
        // In kOr and kXor a white dot leaves the label as it is; only kOverwrite paints it.
        if (!black && op.mode != BitmapMode::kOverwrite) continue;
        Ink ink = !black ? Ink::kWhite : op.mode == BitmapMode::kXor ? Ink::kInvert : Ink::kBlack;
        // Only dots that would leave a mark count as lost; white padding does not.
        if (!r.inside(x, y)) {
          if (ink != Ink::kWhite) clipped = true;
          continue;
        }
        paint(r.at(x, y), ink);
      }
    }
  }
  return r;
}

}  // namespace vprinter
