// How the labels of a file are placed on the roll: the one set of rules that
// both PDF pages and pictures go through. A file that fits the roll prints as
// it is; otherwise, in this order:
// - turned: its size matches the roll turned by 90 degrees (within 1 mm): it
//   is turned a quarter turn clockwise, its top edge to the label's right;
// - near size: both sides within 3 % of the roll's and the proportions within
//   1 %: scaled uniformly onto the roll (turned first when that matches);
// - a sheet (a PDF page larger than the roll): its ink, split by white space,
//   falls into regions that each fit the roll (directly, turned or slightly
//   larger) and span at least 30 % of it: each region is one label, top to
//   bottom, left to right.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "render/label_place.h"
#include "render/pdf.h"
#include "render/raster.h"

namespace dv {

// How an item of some size lies on a roll.
struct rollFit {
  enum rule { None, AsItIs, Turned, Scaled };
  rule Rule = None;
  int Turn = 0;      // quarter turns clockwise
  double Scale = 1;  // label millimetres per item millimetre
};
rollFit fitOnRoll(sizeMM item, double rollW, double rollH);

struct placedLabels {
  labelPlan Labels;
  // One plain sentence for the user when a label was turned, scaled or cut
  // from a sheet; empty when every page prints as it is.
  std::string Said;
  // The rule and the sizes, for the log; empty as Said is.
  std::string Logged;
};

// The labels of a document for a roll of rollW × rollH mm (either 0: no roll
// size is set, and every page prints as it is), or the text that refuses it.
// Sheets are looked at in a coarse drawing of the page (kSheetDpi).
Result<placedLabels> placePdfOnRoll(pdfPages& pages, const std::vector<sizeMM>& sizes, double rollW,
                                    double rollH);
inline constexpr int kSheetDpi = 50;

// Regions of ink on a sheet drawn at `dpi`, split by white bands, each of
// whose ink boxes `fits`; the cell of each is the part of the sheet between
// the bands that bound it. Millimetres from the top left. Empty when the ink
// does not split so. Cut marks and specks are left out, and so are regions
// whose ink spans less than 30 % of the roll either way (a footer, a note).
struct inkRegion {
  double X = 0, Y = 0, W = 0, H = 0;  // the box around the ink
  double CellX = 0, CellY = 0, CellW = 0, CellH = 0;
};
std::vector<inkRegion> sheetRegions(const grayImage& sheet, int dpi, double rollW, double rollH);

// `page`, drawn whole at `dpi`, cut, turned and scaled as `place` says onto a
// label of W × H dots; a page as it is goes through fitLabel.
grayImage placeRaster(const grayImage& page, const labelPlace& place, int dpi, int W, int H);

// A picture on the roll: its raster (already upright) and what its file says
// of its resolution (dots per millimetre across and down, 0 when nothing).
struct placedPicture {
  grayImage Image;     // what the encoder gets: the picture, or the label already
  sizeMM Label;        // the label's size
  std::string Said;    // as placedLabels::Said
  std::string Logged;  // as placedLabels::Logged
};
placedPicture placePictureOnRoll(grayImage picture, double densityX, double densityY, int dpi,
                                 double rollW, double rollH);

// `img` turned by `turn` quarter turns clockwise and scaled by sx across and
// sy down (each output dot the mean of the pixels it covers), centred on a
// W × H raster of white.
grayImage scaleOnto(const grayImage& img, int turn, double sx, double sy, int W, int H);

}  // namespace dv
