// A dropped file turned into printer data for the chosen printer: PDF pages
// and pictures rendered to bitmaps, raw TSPL or ZPL passed on as they are.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "drop/target.h"
#include "render/pdf.h"

namespace dv {

struct dropJob {
  std::string Kind;    // from detectKind
  std::string Format;  // the printer language the data is for: "tspl" or "zpl"
  std::string Data;
  int Pages = 0;              // labels
  std::vector<sizeMM> Sizes;  // per PDF page; the one label of a picture; none for raw files
  std::string Warn;           // printed, with something the user should know
  labelPlan Plan;             // where each label of a PDF comes from
  std::string Said;           // how the file was placed on the roll, when not as it is
  // Where each label ends in Data, for PDFs and pictures; none for raw files.
  std::vector<size_t> LabelEnds;
};

// The job is filled in as far as building got, also beside the error.
struct DropBuild {
  dropJob job;
  std::optional<Error> error;
};

DropBuild buildDrop(std::string_view name, std::string_view data, const dropTarget& target);

// How PDFs are opened; tests put another opener here.
using PdfOpener = std::function<Result<std::unique_ptr<pdfDoc>>(std::string data)>;
PdfOpener& pdfOpener();

}  // namespace dv
