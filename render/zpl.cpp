#include "render/zpl.h"

#include <algorithm>

namespace dv {

void zplLabel(std::string& buf, const grayView& img, int W, int H, int copies, bool flip) {
  int bytesPerRow = (std::max(W, 0) + 7) / 8;
  std::string total = std::to_string(static_cast<size_t>(bytesPerRow) * std::max(H, 0));
  buf += "^XA";
  if (flip) buf += "^POI";
  buf += "^PW" + std::to_string(W) + "^LL" + std::to_string(H) + "^FO0,0^GFA," + total + "," +
         total + "," + std::to_string(bytesPerRow) + ",";
  appendLabelBits(buf, img, W, H, true, true);
  buf += "^FS^PQ" + std::to_string(copies) + "^XZ";
}

size_t zplLabelSize(int W, int H, bool flip) {
  size_t bytesPerRow = (std::max(W, 0) + 7) / 8, total = bytesPerRow * std::max(H, 0);
  return std::string_view("^XA^PW^LL^FO0,0^GFA,,,,^FS^PQ1^XZ").size() + (flip ? 4 : 0) +
         std::to_string(W).size() + std::to_string(H).size() + 2 * std::to_string(total).size() +
         std::to_string(bytesPerRow).size() + 2 * total;
}

std::string toZPL(const std::vector<grayImage>& images, int dpi, int copies, bool flip,
                  double widthMM, double heightMM) {
  std::string buf;
  int W = mmToDots(widthMM, dpi), H = mmToDots(heightMM, dpi);
  for (const grayImage& img : images) zplLabel(buf, img, W, H, copies, flip);
  return buf;
}

}  // namespace dv
