/*
 * Transforms finished label images and stores them as PNG. Both transforms return a copy and leave
 * their input as it was.
 */
#include "raster.h"

#include <algorithm>
#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace vprinter {

long Raster::blackDots() const { return std::count(pix.begin(), pix.end(), uint8_t{0}); }

Raster turned(const Raster& r) {
  Raster out = r;
  // Reversing all dots sends (x, y) to (w-1-x, h-1-y), a half turn: in a 3 x 2 raster, dot 0
  // becomes dot 5.
  std::reverse(out.pix.begin(), out.pix.end());
  return out;
}

Raster mirrored(const Raster& r) {
  Raster out = r;
  for (int y = 0; y < out.h; ++y) {
    auto row = out.pix.begin() + size_t(y) * out.w;
    std::reverse(row, row + out.w);
  }
  return out;
}

bool writePng(const std::string& path, const Raster& r) {
  if (r.w <= 0 || r.h <= 0) return false;
  std::string tmp = path + ".tmp";
  if (!stbi_write_png(tmp.c_str(), r.w, r.h, 1, r.pix.data(), r.w)) {
    std::remove(tmp.c_str());
    return false;
  }
  // The temporary name is in the same folder, so the rename replaces the target in one step.
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace vprinter
