#include "glyphs.h"

#include <stb/stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vprinter {

namespace {

// The font's own cell: capitals are 7 units high, descenders reach 9, most advances are 6.
constexpr double kFontCellW = 6;
constexpr double kFontCellH = 10;

// One "?" per character that the font lacks, one byte per character that it has.
std::string printableAscii(std::string_view utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte of a character already replaced
    out += (c >= 32 && c < 127) ? char(c) : '?';
  }
  return out;
}

GlyphRect rotate(GlyphRect r, int rotation) {
  switch (rotation) {
    case 90:
      return {-(r.y + r.h), r.x, r.h, r.w};
    case 180:
      return {-(r.x + r.w), -(r.y + r.h), r.w, r.h};
    case 270:
      return {r.y, -(r.x + r.w), r.h, r.w};
    default:
      return r;
  }
}

}  // namespace

std::vector<GlyphRect> layoutText(std::string_view utf8, double cellW, double cellH, int rotation) {
  std::string text = printableAscii(utf8);
  std::vector<GlyphRect> out;
  if (text.empty()) return out;
  // About 270 bytes of vertices per character, by the font's own account; 64 per quad.
  std::vector<char> vertices(text.size() * 400 + 64);
  int quads =
      stb_easy_font_print(0, 0, text.data(), nullptr, vertices.data(), int(vertices.size()));
  double sx = cellW / kFontCellW, sy = cellH / kFontCellH;
  for (int q = 0; q < quads; ++q) {
    const char* v = vertices.data() + q * 64;
    auto coord = [&](int vertex, int axis) {
      float f;
      std::memcpy(&f, v + vertex * 16 + axis * 4, sizeof f);
      return double(f);
    };
    // Vertices 0 and 2 are opposite corners of the quad.
    int x0 = int(std::lround(coord(0, 0) * sx)), y0 = int(std::lround(coord(0, 1) * sy));
    int x1 = int(std::lround(coord(2, 0) * sx)), y1 = int(std::lround(coord(2, 1) * sy));
    GlyphRect r{x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
    out.push_back(rotate(r, rotation));
  }
  return out;
}

}  // namespace vprinter
