// ZPL printer data: one self-contained ^XA … ^XZ format with a ^GFA graphic
// field per label. ZPL has no gap setting.
#pragma once

#include <string>
#include <vector>

#include "render/raster.h"

namespace dv {

// The image fitted to W × H dots as uncompressed upper-case hexadecimal;
// flip adds ^POI (the label turned by 180 degrees).
void zplLabel(std::string& buf, const grayView& img, int W, int H, int copies, bool flip);
inline void zplLabel(std::string& buf, const grayImage& img, int W, int H, int copies, bool flip) {
  zplLabel(buf, viewOf(img), W, H, copies, flip);
}
// The format of zplLabel written at `out`, which holds exactly `room` bytes;
// false, with nothing written, when the format is not `room` bytes long.
bool zplLabelAt(char* out, size_t room, const grayView& img, int W, int H, int copies, bool flip);
// The bytes zplLabel appends for a W × H dot label of one copy.
size_t zplLabelSize(int W, int H, bool flip);
std::string toZPL(const std::vector<grayImage>& images, int dpi, int copies, bool flip,
                  double widthMM, double heightMM);

}  // namespace dv
