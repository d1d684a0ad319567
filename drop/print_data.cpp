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

std::optional<Error> preparePDF(PreparedDrop& p, std::string_view name, std::string_view data,
                                const PrinterSettings& s, int dpi) {
  dropJob& job = p.job;
  auto doc = pdfOpener()(std::string(data));
  if (!doc) return doc.error();
  p.doc.reset(doc->release());
  pdfDoc& pages = *p.doc;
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
  auto ends = pdfLabelEnds(job.Plan, dpi, job.Format == "zpl", s.Flip, s.Gap);
  if (!ends) return ends.error();
  job.LabelEnds = std::move(*ends);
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

PreparedDrop prepareDrop(std::string_view name, std::string_view data, const dropTarget& target) {
  PreparedDrop p;
  dropJob& job = p.job;
  job.Kind = detectKind(name, data);
  job.Format = target.Protocol;
  const PrinterSettings& s = target.Settings;
  int dpi = s.DPI == 300 ? 300 : 203;
  p.dpi = dpi, p.flip = s.Flip, p.gap = s.Gap;

  if (job.Kind == "pdf") {
    p.error = preparePDF(p, name, data, s, dpi);
  } else if (job.Kind == "png" || job.Kind == "jpeg") {
    p.error = buildPicture(job, name, data, s, dpi);
  } else if (job.Kind == "tspl" || job.Kind == "zpl") {
    if (job.Kind == target.Protocol) {
      // Sent exactly as read: the file knows its own size and direction.
      job.Pages = rawLabels(job.Kind, data);
      job.Data = std::string(data);
    } else {
      p.error = langMismatch(asciiUpper(job.Kind), asciiUpper(target.Protocol));
    }
  } else {
    p.error = Error(
        "Dorvanelle печатает PDF, PNG, JPG и файлы для принтера ZPL или TSPL, а этот файл не из "
        "них.");
  }
  return p;
}

size_t PreparedDrop::Bytes() const {
  return doc && !job.LabelEnds.empty() ? job.LabelEnds.back() : job.Data.size();
}

Result<dropData*> PreparedDrop::Produce() {
  if (!doc) {
    data = std::make_unique<dropData>(job.Data);
    return data.get();
  }
  auto labels = streamPDF(*doc, job.Plan, dpi, job.Format == "zpl", flip, gap);
  if (!labels) return fail(labels.error());
  data = std::make_unique<dropData>(std::move(*labels));
  return data.get();
}

size_t dropData::size() const {
  if (!labels_) return whole_.first.size();
  const std::vector<size_t>& ends = labels_->Ends();
  return ends.empty() ? 0 : ends.back();
}

Result<std::string_view> dropData::next() {
  if (!labels_) {
    if (whole_.given) return std::string_view();
    whole_.given = true;
    return whole_.first;
  }
  auto piece = labels_->Next();
  if (!piece) {
    failed_ = true;
    return piece;
  }
  if (labels_->Given() == 1 && first_.empty()) first_ = *piece;
  return piece;
}

DropBuild buildDrop(std::string_view name, std::string_view data, const dropTarget& target) {
  PreparedDrop p = prepareDrop(name, data, target);
  DropBuild b;
  if (!p.error && p.doc) {
    // The whole printer data at once, as a printer would take it.
    auto out = p.Produce();
    if (!out) {
      p.error = out.error();
    } else {
      p.job.Data.reserve(p.Bytes());
      for (;;) {
        auto piece = (*out)->next();
        if (!piece) {
          p.error = piece.error();
          p.job.Data.clear();
          break;
        }
        if (piece->empty()) break;
        p.job.Data += *piece;
      }
    }
  }
  b.job = std::move(p.job);
  b.error = std::move(p.error);
  return b;
}

}  // namespace dv
