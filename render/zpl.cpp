/*
 * Wraps each label's hexadecimal bits in a format of its own, so size, flip and copies are
 * repeated per label instead of standing in a shared header. The appending, in-place and sizing
 * paths share one frame function.
 */
#include "render/zpl.h"

#include <algorithm>

namespace dv {

namespace {

// The text around a label's bitmap.
struct frame {
  std::string head, tail;
};

frame zplFrame(int W, int H, int copies, bool flip) {
  int bytesPerRow = (std::max(W, 0) + 7) / 8;
  // Counts bitmap bytes, not hexadecimal digits: 100 × 50 dots give 13 × 50 = 650, sent as 1300
  // digits. Multiplying as size_t keeps a large label from overflowing int.
  std::string total = std::to_string(static_cast<size_t>(bytesPerRow) * std::max(H, 0));
  return {std::string("^XA") + (flip ? "^POI" : "") + "^PW" + std::to_string(W) + "^LL" +
              std::to_string(H) + "^FO0,0^GFA," + total + "," + total + "," +
              std::to_string(bytesPerRow) + ",",
          "^FS^PQ" + std::to_string(copies) + "^XZ"};
}

}  // namespace

void zplLabel(std::string& buf, const grayView& img, int W, int H, int copies, bool flip) {
  frame f = zplFrame(W, H, copies, flip);
  appendFramedLabel(buf, f.head, f.tail, img, W, H, true, true);
}

bool zplLabelAt(char* out, size_t room, const grayView& img, int W, int H, int copies, bool flip) {
  frame f = zplFrame(W, H, copies, flip);
  return writeFramedLabel(out, room, f.head, f.tail, img, W, H, true, true);
}

size_t zplLabelSize(int W, int H, bool flip) {
  // The flip must match the label's, since ^POI adds four bytes.
  frame f = zplFrame(W, H, 1, flip);
  return f.head.size() + labelBitsSize(W, H, true) + f.tail.size();
}

std::string toZPL(const std::vector<grayImage>& images, int dpi, int copies, bool flip,
                  double widthMM, double heightMM) {
  std::string buf;
  int W = mmToDots(widthMM, dpi), H = mmToDots(heightMM, dpi);
  for (const grayImage& img : images) zplLabel(buf, img, W, H, copies, flip);
  return buf;
}

}  // namespace dv
