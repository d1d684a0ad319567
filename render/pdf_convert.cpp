// Whole documents to printer data, and the page size check.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/format.h"
#include "render/pdf.h"
#include "render/tspl.h"
#include "render/zpl.h"

namespace dv {

std::vector<sizeMM> pdfSizes(const pdfPages& pages) {
  std::vector<sizeMM> sizes;
  int n = pages.Count();
  sizes.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; i++) sizes.push_back(pages.SizeMM(i));
  return sizes;
}

int pdfLanes(int available, size_t pages, int64_t largestLabelDots) {
  int64_t lanes =
      std::min(int64_t{std::max(available, 1)}, static_cast<int64_t>(std::min<size_t>(pages, 64)));
  if (largestLabelDots > kLanePixels) lanes = std::min<int64_t>(lanes, 2);
  return static_cast<int>(std::max<int64_t>(lanes, 1));
}

namespace {

// Where each label (and the TSPL header before it, if any) goes in the
// whole output, and the output's size.
struct layout {
  struct label {
    std::string head;  // the TSPL header before the label, if any
    size_t at = 0;     // where the label (after its header) starts
    size_t size = 0;   // the label
    int W = 0, H = 0;  // its dots
  };
  std::vector<label> labels;
  size_t total = 0;
};

// The layout of the whole output, or the error that refuses the document.
Result<layout> plan(const labelPlan& labels, int dpi, bool zpl, bool flip, double gapMM) {
  if (labels.size() > kMaxPdfLabels)
    return fail(
        errorf("В PDF %d страниц, а Dorvanelle печатает из одного файла не больше %d "
               "этикеток. Разделите PDF на несколько файлов поменьше.",
               labels.size(), kMaxPdfLabels));
  layout l;
  l.labels.resize(labels.size());
  for (size_t i = 0; i < labels.size(); i++) {
    const sizeMM& size = labels[i].Label;
    layout::label& p = l.labels[i];
    p.W = mmToDots(size.W, dpi), p.H = mmToDots(size.H, dpi);
    if (!zpl && (i == 0 || !(labels[i - 1].Label == size))) {
      tsplHead(p.head, flip, size.W, size.H, gapMM);
      l.total += p.head.size();
    }
    p.at = l.total;
    p.size = zpl ? zplLabelSize(p.W, p.H, flip) : tsplLabelSize(p.W, p.H);
    l.total += p.size;
  }
  if (l.total > kMaxPrinterData)
    return fail(
        errorf("Из этого PDF для принтера получится %d МБ, а Dorvanelle отправляет не "
               "больше %d МБ за раз. Разделите PDF на несколько файлов поменьше.",
               (l.total + (1 << 20) - 1) >> 20, kMaxPrinterData >> 20));
  return l;
}

std::vector<size_t> endsOf(const layout& l) {
  std::vector<size_t> ends;
  ends.reserve(l.labels.size());
  for (const layout::label& p : l.labels) ends.push_back(p.at + p.size);
  return ends;
}

// The lanes take labels in plan order, each the next one not yet taken, and
// leave it in the window's slot of that label; the reader takes them from
// the slots in order. A lane waits while the label it would take is a whole
// window ahead of the reader, so memory holds the window, not the job.
class laneStream final : public pdfLabelStream {
 public:
  laneStream(pdfPages& pages, const labelPlan& labels, layout l, int dpi, bool zpl, bool flip)
      : pages_(pages),
        labels_(labels),
        layout_(std::move(l)),
        ends_(endsOf(layout_)),
        dpi_(dpi),
        zpl_(zpl),
        flip_(flip) {
    const size_t n = labels_.size();
    int64_t largest = 1;
    for (const layout::label& p : layout_.labels) largest = std::max(largest, int64_t{p.W} * p.H);
    lanes_ = n ? pdfLanes(pages_.Lanes(), n, largest) : 0;
    // Two labels a lane: each lane can finish one while the reader still
    // holds the one before.
    slots_.resize(static_cast<size_t>(std::max(lanes_, 1)) * 2);
    if (!n) return;
    bool started = false;
    {
      std::lock_guard lock(mu_);
      started = startLanes(1);
    }
    if (!started) failLabel(0, errorf("не хватило памяти на страницу %d", labels_[0].Page + 1));
  }

  ~laneStream() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  Result<std::string_view> Next() override {
    std::unique_lock lock(mu_);
    // The label handed out last is the reader's no more.
    if (given_ > released_) {
      released_ = given_;
      room_.notify_all();
    }
    if (given_ == labels_.size() || ended_) return std::string_view();
    slot& s = slots_[given_ % slots_.size()];
    // The reader waits for a label: drawing is what holds the printer up,
    // so as many lanes again start, up to the document's lanes. A printer
    // slower than the lanes running stops waiting after the first label,
    // and no more start for it.
    while (!(s.ready && s.label == given_) && failedAt_ > given_) {
      if (threads_.size() < static_cast<size_t>(lanes_) && next_ < labels_.size())
        startLanes(threads_.size());
      drawn_.wait(lock);
    }
    if (failedAt_ <= given_ && !(s.ready && s.label == given_)) {
      ended_ = true;
      stop_ = true;
      room_.notify_all();
      return fail(*failure_);
    }
    s.ready = false;
    given_++;
    return std::string_view(s.bytes);
  }

  const std::vector<size_t>& Ends() const override { return ends_; }

  size_t Given() const override {
    std::lock_guard lock(mu_);
    return given_;
  }

 private:
  // Up to `more` lanes more, under the lock; false when none could start.
  bool startLanes(size_t more) {
    size_t want = std::min(threads_.size() + more, static_cast<size_t>(lanes_));
    bool any = false;
    while (threads_.size() < want) {
      int k = static_cast<int>(threads_.size());
      try {
        threads_.emplace_back([this, k] { work(k); });
      } catch (const std::exception&) {
        lanes_ = k;  // no more threads: the lanes started so far draw all labels
        break;
      }
      any = true;
    }
    return any;
  }

  struct slot {
    std::string bytes;
    size_t label = 0;
    bool ready = false;
  };

  // The first label that failed, in plan order, and why; labels after it
  // are not started.
  void failLabel(size_t i, Error e) {
    std::lock_guard lock(mu_);
    if (i < failedAt_) {
      failedAt_ = i;
      failure_ = std::move(e);
    }
    drawn_.notify_all();
  }

  void work(int lane) {
    const size_t n = labels_.size();
    grayImage own;      // the page, when the document cannot lend its own pixels
    std::string bytes;  // the label being encoded; swapped with its slot's
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mu_);
        room_.wait(lock, [&] { return stop_ || next_ >= n || next_ < released_ + slots_.size(); });
        if (stop_ || next_ >= n || next_ >= failedAt_) return;
        i = next_++;
      }
      const labelPlace& place = labels_[i];
      try {
        if (auto e = draw(lane, i, own, bytes)) {
          failLabel(i, std::move(*e));
          continue;
        }
      } catch (const std::bad_alloc&) {
        failLabel(i, errorf("не хватило памяти на страницу %d", place.Page + 1));
        continue;
      } catch (const std::exception&) {
        failLabel(i, errorf("страница %d PDF не нарисовалась", place.Page + 1));
        continue;
      }
      {
        std::lock_guard lock(mu_);
        slot& s = slots_[i % slots_.size()];
        s.bytes.swap(bytes);
        s.label = i;
        s.ready = true;
      }
      drawn_.notify_all();
    }
  }

  // Label i, its header in front, into `out`.
  std::optional<Error> draw(int lane, size_t i, grayImage& own, std::string& out) {
    const labelPlace& place = labels_[i];
    const layout::label& p = layout_.labels[i];
    auto img = pages_.RenderPlaced(lane, place, dpi_, p.W, p.H, own);
    if (!img) return img.error();
    // The label must be what the layout left room for.
    bool fits = false;
    const size_t head = p.head.size();
    out.resize_and_overwrite(head + p.size, [&](char* buf, size_t) -> size_t {
      std::copy(p.head.begin(), p.head.end(), buf);
      fits = zpl_ ? zplLabelAt(buf + head, p.size, *img, p.W, p.H, 1, flip_)
                  : tsplLabelAt(buf + head, p.size, *img, p.W, p.H, 1);
      return head + p.size;
    });
    if (!fits) return errorf("страница %d PDF не нарисовалась", place.Page + 1);
    return std::nullopt;
  }

  pdfPages& pages_;
  const labelPlan labels_;
  const layout layout_;
  const std::vector<size_t> ends_;
  const int dpi_;
  const bool zpl_, flip_;

  mutable std::mutex mu_;
  std::condition_variable room_;   // a lane may take another label, or stop
  std::condition_variable drawn_;  // a label is in its slot, or one failed
  std::vector<slot> slots_;
  size_t next_ = 0;      // the next label a lane takes
  size_t given_ = 0;     // labels handed to the reader
  size_t released_ = 0;  // labels whose slots the reader has given back
  size_t failedAt_ = SIZE_MAX;
  std::optional<Error> failure_;
  bool stop_ = false, ended_ = false;
  int lanes_ = 0;  // the lanes that may draw
  std::vector<std::thread> threads_;
};

Result<std::string> convert(pdfPages& pages, const labelPlan& labels, int dpi, bool flip,
                            double gapMM, bool zpl, std::vector<size_t>* labelEnds) {
  auto stream = streamPDF(pages, labels, dpi, zpl, flip, gapMM);
  if (!stream) return fail(stream.error());
  const std::vector<size_t>& ends = (*stream)->Ends();
  std::string out;
  out.reserve(ends.empty() ? 0 : ends.back());
  for (;;) {
    auto piece = (*stream)->Next();
    if (!piece) return fail(piece.error());
    if (piece->empty()) break;
    out += *piece;
  }
  if (labelEnds) *labelEnds = ends;
  return out;
}

}  // namespace

Result<std::vector<size_t>> pdfLabelEnds(const labelPlan& plan_, int dpi, bool zpl, bool flip,
                                         double gapMM) {
  auto l = plan(plan_, dpi, zpl, flip, gapMM);
  if (!l) return fail(l.error());
  return endsOf(*l);
}

Result<std::unique_ptr<pdfLabelStream>> streamPDF(pdfPages& pages, const labelPlan& labels, int dpi,
                                                  bool zpl, bool flip, double gapMM) {
  auto l = plan(labels, dpi, zpl, flip, gapMM);
  if (!l) return fail(l.error());
  return std::unique_ptr<pdfLabelStream>(
      std::make_unique<laneStream>(pages, labels, std::move(*l), dpi, zpl, flip));
}

Result<std::string> pdfToTSPL(pdfPages& pages, const labelPlan& plan, int dpi, bool flip,
                              double gapMM, std::vector<size_t>* labelEnds) {
  return convert(pages, plan, dpi, flip, gapMM, false, labelEnds);
}

Result<std::string> pdfToZPL(pdfPages& pages, const labelPlan& plan, int dpi, bool flip,
                             std::vector<size_t>* labelEnds) {
  return convert(pages, plan, dpi, flip, 0, true, labelEnds);
}

Result<std::string> pdfToTSPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi, bool flip,
                              double gapMM, std::vector<size_t>* labelEnds) {
  return convert(pages, pagesAsTheyAre(sizes), dpi, flip, gapMM, false, labelEnds);
}

Result<std::string> pdfToZPL(pdfPages& pages, const std::vector<sizeMM>& sizes, int dpi, bool flip,
                             std::vector<size_t>* labelEnds) {
  return convert(pages, pagesAsTheyAre(sizes), dpi, flip, 0, true, labelEnds);
}

std::string sizeMismatch(const std::vector<sizeMM>& sizes, double rollW, double rollH) {
  // Sizes carry one decimal; the margin keeps a difference of exactly 1 mm
  // (39.1 against 38.1, say) from failing on a binary rounding error.
  constexpr double kTolerance = 1 + 1e-9;
  std::vector<sizeMM> bad;
  for (const sizeMM& s : sizes) {
    bool fits = std::fabs(s.W - rollW) <= kTolerance && std::fabs(s.H - rollH) <= kTolerance;
    if (!fits && std::find(bad.begin(), bad.end(), s) == bad.end()) bad.push_back(s);
  }
  if (bad.empty()) return {};
  std::sort(bad.begin(), bad.end(),
            [](const sizeMM& a, const sizeMM& b) { return a.W != b.W ? a.W < b.W : a.H < b.H; });
  std::string list;
  for (const sizeMM& s : bad) {
    if (!list.empty()) list += ", ";
    list += significantFloat(s.W) + "×" + significantFloat(s.H);
  }
  return "В принтере рулон " + significantFloat(rollW) + "×" + significantFloat(rollH) +
         " мм, а этикетки " + list + " мм. Поменяйте рулон или размер в настройках принтера.";
}

}  // namespace dv
