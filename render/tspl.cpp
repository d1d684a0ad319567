#include "render/tspl.h"

#include <algorithm>

#include "base/format.h"

namespace dv {

void tsplHead(std::string& buf, bool flip, double widthMM, double heightMM, double gapMM) {
  buf += "SIZE " + significantFloat(widthMM) + " mm," + significantFloat(heightMM) + " mm\r\n";
  buf += "GAP " + significantFloat(gapMM) + " mm,0 mm\r\n";
  buf += flip ? "DIRECTION 0\r\n" : "DIRECTION 1\r\n";
  buf += "REFERENCE 0,0\r\n";
}

void tsplLabel(std::string& buf, const grayView& img, int W, int H, int copies) {
  buf += "CLS\r\n";
  buf += "BITMAP 0,0," + std::to_string((std::max(W, 0) + 7) / 8) + "," +
         std::to_string(std::max(H, 0)) + ",0,";
  appendLabelBits(buf, img, W, H, false, false);
  buf += "\r\nPRINT 1," + std::to_string(copies) + "\r\n";
}

size_t tsplLabelSize(int W, int H) {
  size_t bytesPerRow = (std::max(W, 0) + 7) / 8, rows = std::max(H, 0);
  return std::string_view("CLS\r\nBITMAP 0,0,,,0,\r\nPRINT 1,1\r\n").size() +
         std::to_string(bytesPerRow).size() + std::to_string(rows).size() + bytesPerRow * rows;
}

std::string toTSPL(const std::vector<grayImage>& images, int dpi, int copies, bool flip,
                   double widthMM, double heightMM, double gapMM) {
  std::string buf;
  tsplHead(buf, flip, widthMM, heightMM, gapMM);
  int W = mmToDots(widthMM, dpi), H = mmToDots(heightMM, dpi);
  for (const grayImage& img : images) tsplLabel(buf, img, W, H, copies);
  return buf;
}

}  // namespace dv
