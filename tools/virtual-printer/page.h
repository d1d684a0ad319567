// The drawing commands of one label, kept in order until the label is printed.
// They are kept rather than drawn at once because the label's size may be set
// after them, or not at all (then the drawing's own extent is the label).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "raster.h"

namespace vprinter {

enum class Ink { kBlack, kWhite, kInvert };

// How a bitmap's bits meet what is already on the label.
enum class BitmapMode { kOverwrite, kOr, kXor };

struct TextStyle {
  double cellW = 8;   // dots per character cell, across
  double cellH = 12;  // dots per character cell, down
  int rotation = 0;   // 0, 90, 180 or 270 degrees clockwise
};

class Page {
 public:
  void clear() { ops_.clear(); }
  bool empty() const { return ops_.empty(); }

  void rect(int x, int y, int w, int h, Ink ink = Ink::kBlack);
  // A box outline `thickness` dots wide; a box thicker than half its size is solid.
  void box(int x, int y, int w, int h, int thickness);
  // Packed rows, leftmost dot in the most significant bit; `oneIsBlack` gives the polarity.
  void bitmap(int x, int y, int rowBytes, int rows, std::vector<uint8_t> bits, bool oneIsBlack,
              BitmapMode mode);
  // Text in the printer's built-in font; characters it lacks are drawn as "?".
  void text(int x, int y, std::string_view utf8, const TextStyle& style);

  // Right and bottom edges of everything drawn (at least 1 x 1).
  int extentW() const;
  int extentH() const;

  // Draws every command in order on a white w x h label; `clipped` tells whether
  // anything lay outside it.
  Raster render(int w, int h, bool& clipped) const;

 private:
  struct Op {
    int x = 0, y = 0, w = 0, h = 0;
    Ink ink = Ink::kBlack;
    bool isBitmap = false;
    int rowBytes = 0;
    std::vector<uint8_t> bits{};
    bool oneIsBlack = false;
    BitmapMode mode = BitmapMode::kOverwrite;
  };
  std::vector<Op> ops_;
};

}  // namespace vprinter
