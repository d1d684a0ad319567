// TSPL printer data: a setup header and one CLS / BITMAP / PRINT block a label.
#pragma once

#include <string>
#include <vector>

#include "render/raster.h"

namespace dv {

// SIZE, GAP, DIRECTION (0 when flipped, else 1) and REFERENCE, each ended by CR LF.
void tsplHead(std::string& buf, bool flip, double widthMM, double heightMM, double gapMM);
// The image fitted to W × H dots as a BITMAP in overwrite mode, then PRINT.
void tsplLabel(std::string& buf, const grayView& img, int W, int H, int copies);
inline void tsplLabel(std::string& buf, const grayImage& img, int W, int H, int copies) {
  tsplLabel(buf, viewOf(img), W, H, copies);
}
// The block of tsplLabel written at `out`, which holds exactly `room` bytes;
// false, with nothing written, when the block is not `room` bytes long.
bool tsplLabelAt(char* out, size_t room, const grayView& img, int W, int H, int copies);
// The bytes tsplLabel appends for a W × H dot label of one copy.
size_t tsplLabelSize(int W, int H);
// One header and one block per image, all on labels of the same size.
std::string toTSPL(const std::vector<grayImage>& images, int dpi, int copies, bool flip,
                   double widthMM, double heightMM, double gapMM);

}  // namespace dv
