// How the labels of a file are placed on the roll: the one set of rules that
// both PDF pages and pictures go through.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "render/label_place.h"
#include "render/pdf.h"
#include "render/raster.h"

namespace dv {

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
Result<placedLabels> placePdfOnRoll(pdfPages& pages, const std::vector<sizeMM>& sizes, double rollW,
                                    double rollH);

// `page`, drawn whole at `dpi`, cut, turned and scaled as `place` says onto a
// label of W × H dots; a page as it is goes through fitLabel.
grayImage placeRaster(const grayImage& page, const labelPlace& place, int dpi, int W, int H);

}  // namespace dv
