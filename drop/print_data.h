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
#include "printers/printers.h"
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

// The printer data of a prepared file, given as the printer takes it.
class dropData final : public printStream {
 public:
  explicit dropData(std::string_view whole) : whole_(whole) {}
  explicit dropData(std::unique_ptr<pdfLabelStream> labels) : labels_(std::move(labels)) {}
  size_t size() const override;
  Result<std::string_view> next() override;
  // Labels handed on whole so far, for PDFs; whether the data stopped
  // because a label could not be made.
  size_t Given() const { return labels_ ? labels_->Given() : 0; }
  bool Failed() const { return failed_; }
  // The first label's bytes once given (the whole data when made at once).
  std::string_view First() const { return labels_ ? std::string_view(first_) : whole_.first; }

 private:
  struct once {
    std::string_view first;
    bool given = false;
  } whole_;
  std::unique_ptr<pdfLabelStream> labels_;
  std::string first_;
  bool failed_ = false;
};

// A file made ready before the printer is taken: its kind, every page of a
// PDF opened, checked and placed, the limits and the size of the printer
// data known, so that a file refused is refused before any byte goes out. A
// PDF stays open: its labels are drawn while the printer takes the ones
// before (Produce); other files are made whole here.
struct PreparedDrop {
  struct docCloser {
    void operator()(pdfDoc* d) const {
      d->Close();
      delete d;
    }
  };
  dropJob job;  // Data empty for a PDF, its LabelEnds known
  std::optional<Error> error;
  std::unique_ptr<pdfDoc, docCloser> doc;
  int dpi = 203;
  bool flip = false;
  double gap = 0;
  // Closed before the document, which it draws on.
  std::unique_ptr<dropData> data;

  // The bytes of the whole printer data.
  size_t Bytes() const;
  // Starts making the printer data (the PDF's lanes start drawing).
  Result<dropData*> Produce();
};

PreparedDrop prepareDrop(std::string_view name, std::string_view data, const dropTarget& target);

// How PDFs are opened; tests put another opener here.
using PdfOpener = std::function<Result<std::unique_ptr<pdfDoc>>(std::string data)>;
PdfOpener& pdfOpener();

}  // namespace dv
