#include "drop/summary.h"

#include "base/format.h"

namespace dv {

namespace {

std::string_view fileWord(long long n) { return pluralRu(n, "файл", "файла", "файлов"); }
std::string_view notPrintedWord(long long n) {
  return pluralRu(n, "не напечатался", "не напечатались", "не напечатались");
}

}  // namespace

std::string labelsText(long long n) {
  return std::to_string(n) + " " + std::string(pluralRu(n, "этикетка", "этикетки", "этикеток"));
}

DropSummary dropSummary(const std::vector<dropResult>& results) {
  DropSummary s;
  if (results.empty()) return s;
  long long total = static_cast<long long>(results.size()), failed = 0, labels = 0;
  const dropResult* firstFailure = nullptr;
  const std::string* firstWarning = nullptr;
  const std::string* firstSaid = nullptr;
  for (const dropResult& r : results) {
    if (r.Err) {
      ++failed;
      if (!firstFailure) firstFailure = &r;
      continue;
    }
    labels += r.Labels;
    if (!firstWarning && !r.Warn.empty()) firstWarning = &r.Warn;
    if (!firstSaid && !r.Said.empty()) firstSaid = &r.Said;
  }
  long long printed = total - failed;
  if (failed == 0 && total == 1) {
    s.text = "Напечатал «" + results[0].Name + "»: " + labelsText(labels) + ".";
  } else if (failed == 0) {
    s.text = format("Напечатал %d %s: %s.", printed, fileWord(printed), labelsText(labels));
  } else if (total == 1) {
    s.text =
        "«" + firstFailure->Name + "» не напечатался. " + sentence(firstFailure->Err->message());
  } else {
    s.text = format("Напечатал %d из %d. «%s» не напечатался. %s", printed, total,
                    firstFailure->Name, sentence(firstFailure->Err->message()));
    if (failed >= 2) {
      long long m = failed - 1;
      s.text += format(" И ещё %d %s %s.", m, fileWord(m), notPrintedWord(m));
    }
  }
  if (firstSaid) s.text += " " + *firstSaid;
  if (firstWarning) s.text += " " + *firstWarning;
  s.allPrinted = failed == 0;
  return s;
}

}  // namespace dv
