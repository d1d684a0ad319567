#include "drop/print_data.h"

#include "base/format.h"
#include "base/strings.h"
#include "core/log.h"
#include "drop/kind.h"
#include "render/picture.h"
#include "render/placement.h"
#include "render/tspl.h"
#include "render/zpl.h"

namespace dv {

PdfOpener& pdfOpener() {
  static PdfOpener opener = openPDFium;
  return opener;
}

namespace {

bool labelSizeSet(const PrinterSettings& s) { return s.W > 0 && s.H > 0; }

// Closes the document on every way out of building.
struct DocCloser {
  pdfDoc* doc;
  ~DocCloser() { doc->Close(); }
};

std::optional<Error> buildPDF(dropJob& job, std::string_view name, std::string_view data,
                              const PrinterSettings& s, int dpi) {
  auto doc = pdfOpener()(std::string(data));
  if (!doc) return doc.error();
  DocCloser closer{doc->get()};
  pdfDoc& pages = **doc;
  if (pages.Count() == 0) return Error("В PDF нет ни одной страницы.");
  job.Sizes = pdfSizes(pages);
  job.Pages = pages.Count();
  auto placed = labelSizeSet(s) ? placePdfOnRoll(pages, job.Sizes, s.W, s.H)
                                : placePdfOnRoll(pages, job.Sizes, 0, 0);
  if (!placed) return placed.error();
  job.Plan = std::move(placed->Labels);
  job.Said = std::move(placed->Said);
  if (!placed->Logged.empty()) logf("PDF %q: %s", std::string(name), placed->Logged);
  job.Pages = static_cast<int>(job.Plan.size());
  auto out = job.Format == "zpl" ? pdfToZPL(pages, job.Plan, dpi, s.Flip, &job.LabelEnds)
                                 : pdfToTSPL(pages, job.Plan, dpi, s.Flip, s.Gap, &job.LabelEnds);
  if (!out) return out.error();
  job.Data = std::move(*out);
  return std::nullopt;
}

std::optional<Error> buildPicture(dropJob& job, std::string_view name, std::string_view data,
                                  const PrinterSettings& s, int dpi) {
  // The point count comes from the header, so that a huge picture is refused
  // before its raster is allocated.
  auto header = pictureHeader(data);
  if (!header) return header.error();
  if (static_cast<uint64_t>(header->W) * static_cast<uint64_t>(header->H) > kMaxPicturePoints)
    return errPictureTooLarge;
  auto decoded = decodePicture(data);
  if (!decoded) return decoded.error();
  grayImage gray = imageToGray(*decoded);
  decoded->Pix = {};
  // Upright first, as the camera meant it, then placed on the roll.
  pictureFacts facts = pictureShowFacts(data);
  if (facts.Orientation != 1) gray = orientPicture(gray, facts.Orientation);
  double dx = facts.DensityX, dy = facts.DensityY;
  if (facts.Orientation >= 5) std::swap(dx, dy);
  placedPicture placed = labelSizeSet(s)
                             ? placePictureOnRoll(std::move(gray), dx, dy, dpi, s.W, s.H)
                             : placePictureOnRoll(std::move(gray), dx, dy, dpi, 0, 0);
  job.Said = std::move(placed.Said);
  if (!placed.Logged.empty()) logf("картинка %q: %s", std::string(name), placed.Logged);
  sizeMM size = placed.Label;
  job.Sizes = {size};
  job.Pages = 1;
  std::vector<grayImage> images;
  images.push_back(std::move(placed.Image));
  job.Data = job.Format == "zpl" ? toZPL(images, dpi, 1, s.Flip, size.W, size.H)
                                 : toTSPL(images, dpi, 1, s.Flip, size.W, size.H, s.Gap);
  job.LabelEnds = {job.Data.size()};
  return std::nullopt;
}

}  // namespace

DropBuild buildDrop(std::string_view name, std::string_view data, const dropTarget& target) {
  DropBuild b;
  dropJob& job = b.job;
  job.Kind = detectKind(name, data);
  job.Format = target.Protocol;
  const PrinterSettings& s = target.Settings;
  int dpi = s.DPI == 300 ? 300 : 203;

  if (job.Kind == "pdf") {
    b.error = buildPDF(job, name, data, s, dpi);
  } else if (job.Kind == "png" || job.Kind == "jpeg") {
    b.error = buildPicture(job, name, data, s, dpi);
  } else if (job.Kind == "tspl" || job.Kind == "zpl") {
    if (job.Kind == target.Protocol) {
      // Sent exactly as read: the file knows its own size and direction.
      job.Pages = rawLabels(job.Kind, data);
      job.Data = std::string(data);
    } else {
      b.error = langMismatch(asciiUpper(job.Kind), asciiUpper(target.Protocol));
    }
  } else {
    b.error = Error(
        "Dorvanelle печатает PDF, PNG, JPG и файлы для принтера ZPL или TSPL, а этот файл не из "
        "них.");
  }
  return b;
}

}  // namespace dv
