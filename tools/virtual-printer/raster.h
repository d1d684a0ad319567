// A label as the print head sees it: one byte per dot, 0 black, 255 white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vprinter {

struct Raster {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> pix;  // w * h, row after row from the top

  Raster() = default;
  Raster(int width, int height) : w(width), h(height), pix(size_t(width) * height, 255) {}

  uint8_t& at(int x, int y) { return pix[size_t(y) * w + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  long blackDots() const;
};

// The same raster turned by 180 degrees (a label printed the other way round).
Raster turned(const Raster& r);
// The same raster mirrored left to right.
Raster mirrored(const Raster& r);

// Writes an 8-bit gray PNG through a temporary name, so a watcher never sees half a file.
bool writePng(const std::string& path, const Raster& r);

}  // namespace vprinter
