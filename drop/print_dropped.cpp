#include "drop/print_dropped.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "core/history.h"
#include "core/instance.h"
#include "core/log.h"
#include "drop/drop_last.h"
#include "drop/handover.h"
#include "drop/hooks.h"
#include "drop/kind.h"
#include "drop/print_data.h"
#include "printers/printers.h"
#include "server/work.h"

namespace dv {

DropHooks& dropHooks() {
  static DropHooks hooks;
  return hooks;
}

namespace {

constexpr uint64_t kMaxDropFile = 64ull * 1024 * 1024;
constexpr auto kPrintLockWait = std::chrono::minutes(10);

// The name without its folder; a folder written with a final separator keeps its own name.
std::string baseName(const std::string& path) {
  std::filesystem::path p = pathFromUtf8(path);
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  return pathToUtf8(p.filename());
}

constexpr std::string_view kTooLarge = "Файл больше 64 МБ, это не похоже на этикетки.";

Error errNoMemory() {
  return Error(
      "Не хватило памяти, чтобы подготовить этикетки из этого файла. Закройте другие программы "
      "или разделите файл на несколько поменьше.");
}

// The file's name is in the message already: the system's text alone follows.
Error cannotOpen(const Error& e) { return errorf("Файл не открывается: %v", rootCause(e)); }

// One file's way from its path to the printer. The history entry and the
// result are filled in as far as the way goes.
struct DropAttempt {
  const Config& cfg;
  const std::function<void(size_t, size_t)>& onLabel;
  std::string path;
  std::string name;
  printEntry entry;
  dropResult result;
  std::string data;
  bool read = false;  // only read files are kept for the report

  std::optional<Error> run();
  void fillTarget(const dropTarget& t);
};

void DropAttempt::fillTarget(const dropTarget& t) {
  entry.Printer = t.Printer;
  entry.Protocol = t.Protocol;
  entry.ProtocolFrom = t.ProtocolFrom;
  entry.DPI = t.Settings.DPI == 300 ? 300 : 203;
  entry.Flip = t.Settings.Flip;
  if (t.Settings.W > 0 && t.Settings.H > 0) entry.Roll = sizeText(t.Settings.W, t.Settings.H);
}

std::optional<Error> DropAttempt::run() {
  // A folder, an oversized and an empty file are refused before anything is read.
  auto facts = examinePath(pathFromUtf8(path));
  if (!facts) return cannotOpen(facts.error());
  if (facts->folder) return Error("Это папка. Перетащите сами файлы этикеток.");
  if (facts->size > kMaxDropFile) return Error(std::string(kTooLarge));
  if (facts->size == 0) return Error("Файл пустой.");
  auto bytes = readFile(pathFromUtf8(path), kMaxDropFile);
  if (!bytes) {
    // The file grew past the limit after it was measured.
    if (bytes.error().is(errTooLarge)) return Error(std::string(kTooLarge));
    return cannotOpen(bytes.error());
  }
  data = std::move(*bytes);
  read = true;
  entry.Type = detectKind(name, data);

  TargetChoice choice = currentTarget();
  fillTarget(choice.target);
  if (choice.error) return choice.error;
  const dropTarget& t = choice.target;

  // Every page is opened, checked and placed here, before any lock: a file
  // that cannot print is refused whole and does not hold the printer. The
  // labels are drawn while the printer takes the ones before them.
  PreparedDrop built = prepareDrop(name, data, t);
  entry.Pages = built.job.Pages;
  for (const sizeMM& s : built.job.Sizes) entry.Sizes.push_back(sizeText(s.W, s.H));
  if (built.error) return built.error;
  entry.Bytes = static_cast<int64_t>(built.Bytes());
  result.Labels = built.job.Pages;
  result.Warn = built.job.Warn;
  result.Said = built.job.Said;

  // An update being installed holds the work lock until it is done or given up.
  if (workPaused)
    return Error("Dorvanelle сейчас обновляется. Перетащите файл ещё раз через минуту.");
  std::lock_guard work(workLock());
  dropData* out = nullptr;
  auto printed = withPrintLock(t.Printer, kPrintLockWait, [&]() -> Result<> {
    auto made = built.Produce();
    if (!made) return fail(made.error());
    out = *made;
    // A file of many labels shows how far the printer has got.
    const std::vector<size_t>& ends = built.job.LabelEnds;
    size_t shown = 0;
    Taken taken;
    if (onLabel && ends.size() > 1) {
      onLabel(shown = 1, ends.size());
      taken = [&](size_t bytes) {
        size_t label = labelAt(ends, bytes);
        if (label != shown) onLabel(shown = label, ends.size());
      };
    }
    auto status = Print(cfg, t.Printer, built.job.Format, *out, {}, taken);
    if (!status) return fail(status.error());
    entry.Status = *status;
    return ok();
  });
  if (!printed) {
    if (out && out->Failed()) {
      // The labels before the one that could not be drawn went out whole.
      result.Labels = static_cast<int>(out->Given());
      return Error(format("%s На принтер отправлено этикеток: %d из %d.",
                          sentence(printed.error().message()), out->Given(),
                          built.job.LabelEnds.size()));
    }
    // The cause stays in the chain: the summary words printer problems plainly.
    return Error::withCause(sentence(printed.error().message()), printed.error());
  }
  if (auto& hook = dropHooks().statusPrinted) hook(std::chrono::system_clock::now());
  if (auto& hook = dropHooks().labelSent) hook(out->First(), built.job.Format);
  return std::nullopt;
}

}  // namespace

size_t labelAt(const std::vector<size_t>& ends, size_t bytes) {
  size_t done =
      static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), bytes) - ends.begin());
  return std::min(done + 1, ends.size());
}

dropResult printDroppedFile(const Config& cfg, const std::string& path, std::string_view mode,
                            const std::function<void(size_t label, size_t labels)>& onLabel) {
  auto start = std::chrono::steady_clock::now();
  DropAttempt a{cfg, onLabel, path, baseName(path), {}, {}, {}, false};
  a.entry.Kind = "drop";
  a.entry.Mode = std::string(mode);
  a.entry.File = a.name;
  a.result.Name = a.name;

  // Running out of memory fails this file, not the batch or the program.
  try {
    a.result.Err = a.run();
  } catch (const std::bad_alloc&) {
    a.result.Err = errNoMemory();
  } catch (const std::length_error&) {
    a.result.Err = errNoMemory();
  }

  printEntry& e = a.entry;
  a.result.Status = e.Status;
  e.OK = !a.result.Err;
  e.Warn = a.result.Warn;
  e.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
             .count();
  if (a.result.Err) {
    e.Error = a.result.Err->message();
    logf("печать перетаскиванием %q: %v", a.name, *a.result.Err);
    // No picture for a file that did not print.
    if (auto& hook = dropHooks().labelSent) hook("", "");
  } else {
    logf("печать перетаскиванием %q: %d байт на %s", a.name, e.Bytes, e.Printer);
  }
  historyAdd(e);
  if (a.read) saveLastDrop(a.name, a.data, a.result.Err);
  return a.result;
}

std::vector<dropResult> printDropped(const Config& cfg, const std::vector<std::string>& paths,
                                     std::string_view mode, const DropProgress& progress,
                                     const LabelProgress& labels) {
  std::vector<dropResult> results;
  results.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (progress) progress(i, paths.size(), baseName(paths[i]));
    std::function<void(size_t, size_t)> onLabel;
    if (labels)
      onLabel = [&, i](size_t label, size_t count) {
        labels(i, paths.size(), baseName(paths[i]), label, count);
      };
    results.push_back(printDroppedFile(cfg, paths[i], mode, onLabel));
  }
  return results;
}

int dropCLI(const Config& cfg, const std::vector<std::string>& args) {
  logf("печать перетаскиванием: %d файлов из командной строки", args.size());
  DropSummary s = dropSummary(printDropped(cfg, args, "cli"));
  bool taken = notifyRunning(s.text);
  if (!s.allPrinted) {
    dropBox(s.text, true);
    return 1;
  }
  if (!taken) dropBox(s.text, false);
  return 0;
}

}  // namespace dv
