// The first label of printer data read back into dots, as the printer puts it
// on the label: the bitmaps of the data (TSPL BITMAP, ZPL ^GFA) after the
// black-and-white threshold, turned when the data turns the label. The window
// shows it so that size, orientation and barcodes can be checked at a glance.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dv {

struct labelPicture {
  int W = 0;
  int H = 0;
  std::vector<uint8_t> Black;  // W × H, rows from the top; 1 for a printed dot
  bool Flipped = false;        // the data turns the label by 180 degrees (already applied)
};

// None when the first label carries no bitmap (text and barcode commands only),
// the data is cut short or it is in neither language ("tspl", "zpl").
std::optional<labelPicture> firstLabelPicture(std::string_view data, std::string_view format);

}  // namespace dv
