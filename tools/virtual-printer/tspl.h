// TSPL as a label printer carries it out: setup lines, drawing into the image
// buffer, and PRINT, which turns the buffer into labels.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "label.h"
#include "page.h"

namespace vprinter {

class Tspl {
 public:
  Tspl(LabelSink& sink, int dpi) : sink_(sink), dpi_(dpi) {}

  // Carries out the command at the start of `in`; returns the bytes it used, or 0
  // while the command is still incomplete and more data may come (`atEnd` false).
  size_t step(std::string_view in, bool atEnd);
  // Something was drawn after the last PRINT: a label that never came out.
  bool unprinted() const { return drawnSincePrint_; }

 private:
  size_t bitmap(std::string_view in, bool atEnd);
  void command(std::string_view line);
  void text(std::string_view args);
  void print(std::string_view args);
  std::optional<double> lengthMM(std::string_view arg) const;
  void draw() { drawnSincePrint_ = true; }

  LabelSink& sink_;
  int dpi_;
  std::optional<double> widthMM_, heightMM_, gapMM_;
  bool turned_ = false;  // DIRECTION 0: the label comes out the other way round
  bool mirrored_ = false;
  int refX_ = 0, refY_ = 0;
  Page page_;
  bool drawnSincePrint_ = false;
};

}  // namespace vprinter
