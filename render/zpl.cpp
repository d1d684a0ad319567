#include "render/zpl.h"

#include <array>
#include <cstring>

namespace dv {

namespace {

// Two upper-case hexadecimal digits for every byte value, high nibble first.
constexpr auto kHexPairs = [] {
  std::array<std::array<char, 2>, 256> t{};
  constexpr char digits[] = "0123456789ABCDEF";
  for (int v = 0; v < 256; v++) t[v] = {digits[v >> 4], digits[v & 15]};
  return t;
}();

}  // namespace

void zplLabel(std::string& buf, const grayImage& img, int W, int H, int copies, bool flip) {
  packedRows packed = packRows(fitLabel(img, W, H), true);
  std::string hex(packed.Bytes.size() * 2, '0');
  for (size_t i = 0; i < packed.Bytes.size(); i++)
    std::memcpy(&hex[2 * i], kHexPairs[static_cast<unsigned char>(packed.Bytes[i])].data(), 2);
  std::string total = std::to_string(packed.Bytes.size());
  buf += "^XA";
  if (flip) buf += "^POI";
  buf += "^PW" + std::to_string(W) + "^LL" + std::to_string(H) + "^FO0,0^GFA," + total + "," +
         total + "," + std::to_string(packed.BytesPerRow) + ",";
  buf += hex;
  buf += "^FS^PQ" + std::to_string(copies) + "^XZ";
}

std::string toZPL(const std::vector<grayImage>& images, int dpi, int copies, bool flip,
                  double widthMM, double heightMM) {
  std::string buf;
  int W = mmToDots(widthMM, dpi), H = mmToDots(heightMM, dpi);
  for (const grayImage& img : images) zplLabel(buf, img, W, H, copies, flip);
  return buf;
}

}  // namespace dv
