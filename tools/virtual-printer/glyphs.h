// The virtual printer's one built-in font: stb_easy_font's glyphs, which are made
// of rectangles and so scale to any cell size without blur.
#pragma once

#include <string_view>
#include <vector>

namespace vprinter {

struct GlyphRect {
  int x, y, w, h;  // relative to the text's anchor, its top left corner before rotation
};

// Rectangles of `utf8` with characters `cellW` x `cellH` dots, turned clockwise by
// `rotation` degrees (0, 90, 180, 270) about the anchor. Characters outside printable
// ASCII come out as "?".
std::vector<GlyphRect> layoutText(std::string_view utf8, double cellW, double cellH, int rotation);

}  // namespace vprinter
