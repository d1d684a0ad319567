// ZPL as a label printer carries it out: one label per ^XA ... ^XZ format.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "label.h"
#include "page.h"

namespace vprinter {

class Zpl {
 public:
  Zpl(LabelSink& sink, int dpi) : sink_(sink), dpi_(dpi) {}

  // Carries out the command at the start of `in` (which begins with ^ or ~);
  // returns the bytes used, or 0 while more data may complete it.
  size_t step(std::string_view in, bool atEnd);
  // A format was opened and not closed by ^XZ.
  bool unprinted() const { return inFormat_; }

 private:
  void command(std::string_view name, std::string_view args);
  void graphic(std::string_view args);
  void endFormat();

  LabelSink& sink_;
  int dpi_;
  bool inFormat_ = false;
  // Width and length stay in force for later formats, as on a real printer.
  std::optional<int> widthDots_, lengthDots_;
  bool turned_ = false;
  int homeX_ = 0, homeY_ = 0;
  int fieldX_ = 0, fieldY_ = 0;
  double fontH_ = 9, fontW_ = 5;            // ^CF: the default font of the format
  double fieldFontH_ = 9, fieldFontW_ = 5;  // ^A: for the current field only
  int fieldRotation_ = 0;
  int copies_ = 1;
  Page page_;
};

}  // namespace vprinter
