// What the printer languages hand over when a label comes out, and how they tell
// about commands they could not carry out.
#pragma once

#include <optional>
#include <string>

#include "raster.h"

namespace vprinter {

struct PrintedLabel {
  std::string language;           // "tspl" or "zpl"
  Raster image;                   // as the paper comes out
  std::optional<double> widthMM;  // as the data set it; none when it did not
  std::optional<double> heightMM;
  std::optional<double> gapMM;
  bool sizeFromData = true;  // false: the label is as large as what was drawn on it
  bool turned = false;       // printed the other way round (DIRECTION 0, ^POI)
  bool mirrored = false;
  bool clipped = false;  // something black lay outside the label
  int copies = 1;
};

class LabelSink {
 public:
  virtual ~LabelSink() = default;
  virtual void printed(PrintedLabel label) = 0;
  // A command the printer does not carry out, by its name ("SPEED", "^BC", "ESC !R").
  virtual void unknown(std::string command) = 0;
  // A command it knows but could not carry out as given.
  virtual void problem(std::string text) = 0;
};

// The largest label it prints: 24 inches across, 1.5 m long at 203 dpi.
constexpr int kMaxLabelW = 4800;
constexpr int kMaxLabelH = 12000;

inline bool printableSize(int w, int h) {
  return w >= 1 && h >= 1 && w <= kMaxLabelW && h <= kMaxLabelH;
}

// Dots per millimetre: 12 at 300 dpi, 8 for the common 203 dpi heads.
inline int dotsPerMM(int dpi) { return dpi == 300 ? 12 : 8; }

}  // namespace vprinter
