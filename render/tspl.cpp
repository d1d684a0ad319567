/*
 * Builds TSPL text around bits packed by the raster code. Appending, writing in place and sizing
 * all take their surrounding text from one frame function, so for the same size and copies their
 * lengths agree.
 */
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

namespace {

// The text around a label's bitmap.
struct frame {
  std::string head, tail;
};

// Width goes out in whole bytes, height in dots: 100 × 50 dots give "BITMAP 0,0,13,50,0,".
// Negative sizes count as 0.
frame tsplFrame(int W, int H, int copies) {
  return {"CLS\r\nBITMAP 0,0," + std::to_string((std::max(W, 0) + 7) / 8) + "," +
              std::to_string(std::max(H, 0)) + ",0,",
          "\r\nPRINT 1," + std::to_string(copies) + "\r\n"};
}

}  // namespace

void tsplLabel(std::string& buf, const grayView& img, int W, int H, int copies) {
  frame f = tsplFrame(W, H, copies);
  // Raw bytes, with black dots as 0 bits and padding as 1.
  appendFramedLabel(buf, f.head, f.tail, img, W, H, false, false);
}

bool tsplLabelAt(char* out, size_t room, const grayView& img, int W, int H, int copies) {
  frame f = tsplFrame(W, H, copies);
  return writeFramedLabel(out, room, f.head, f.tail, img, W, H, false, false);
}

size_t tsplLabelSize(int W, int H) {
  // The digits of the count are part of the length: a block for 10 copies is one byte longer.
  frame f = tsplFrame(W, H, 1);
  return f.head.size() + labelBitsSize(W, H, false) + f.tail.size();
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
