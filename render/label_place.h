// Where each label of a document comes from: a page as it is, or a page (or
// a part of a sheet) turned and scaled onto the roll. The rules that choose
// the places live in render/placement.h; the converters and the renderers
// only carry them out.
#pragma once

#include <vector>

namespace dv {

// A page size in millimetres, rounded to 0.1 mm.
struct sizeMM {
  double W = 0;
  double H = 0;
  bool operator==(const sizeMM&) const = default;
};

struct labelPlace {
  int Page = 0;  // the page, from 0, the label is drawn from
  sizeMM Label;  // the label's size: the TSPL SIZE and the dots of its bitmap
  // The part of the page that becomes the label, in millimetres from the
  // page's top left corner as the page is shown (after its own rotation);
  // W or H 0: the whole page.
  double X = 0, Y = 0, W = 0, H = 0;
  int Turn = 0;      // quarter turns clockwise of that part before it is placed: 0 to 3
  double Scale = 1;  // millimetres on the label per millimetre of the page
  // Nothing of the page outside this rectangle (page millimetres, as X to H)
  // is drawn: a neighbour on a sheet stays off the label. ClipW 0: no clip.
  double ClipX = 0, ClipY = 0, ClipW = 0, ClipH = 0;
  bool operator==(const labelPlace&) const = default;

  // The page drawn at its own size onto a label of its own size.
  bool asItIs() const { return W == 0 && Turn == 0 && Scale == 1; }
};

using labelPlan = std::vector<labelPlace>;

// Every page as it is, each label the size of its page.
labelPlan pagesAsTheyAre(const std::vector<sizeMM>& sizes);

}  // namespace dv
