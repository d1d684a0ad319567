/*
 * Turns the results of one batch into a single Russian message and a flag that tells whether
 * everything printed. One pass counts failures and labels and remembers the first failure, warning
 * and remark and the last printed file. A chain of branches then picks the wording from those
 * counts. The remembered pointers lead into the caller's vector, which must stay unchanged
 * meanwhile.
 */
#include "drop/summary.h"

#include "base/format.h"
#include "printers/problem.h"
#include "printers/status_words.h"

namespace dv {

namespace {

std::string_view fileWord(long long n) { return pluralRu(n, "файл", "файла", "файлов"); }
std::string_view notPrintedWord(long long n) {
  return pluralRu(n, "не напечатался", "не напечатались", "не напечатались");
}

// A printer problem in plain words with what to do; the system's own words
// are in the log line of the file.
std::string why(const Error& e) { return sentence(printerProblemText(e)); }

}  // namespace

std::string labelsText(long long n) {
  return std::to_string(n) + " " + std::string(pluralRu(n, "этикетка", "этикетки", "этикеток"));
}

DropSummary dropSummary(const std::vector<dropResult>& results) {
  DropSummary s;
  // No results give an empty text, and allPrinted keeps its default of true.
  if (results.empty()) return s;
  long long total = static_cast<long long>(results.size()), failed = 0, labels = 0;
  const dropResult* firstFailure = nullptr;
  const std::string* firstWarning = nullptr;
  const std::string* firstSaid = nullptr;
  const dropResult* lastPrinted = nullptr;
  for (const dropResult& r : results) {
    if (r.Err) {
      ++failed;
      if (!firstFailure) firstFailure = &r;
      // A failed file adds nothing else: labels that went out before it failed are not counted,
      // and its warning and remark are left out.
      continue;
    }
    labels += r.Labels;
    lastPrinted = &r;
    if (!firstWarning && !r.Warn.empty()) firstWarning = &r.Warn;
    if (!firstSaid && !r.Said.empty()) firstSaid = &r.Said;
  }
  long long printed = total - failed;
  // The status of a failed file is not consulted, so with nothing printed there is no problem text
  // here.
  std::string problems = lastPrinted ? printerProblems(lastPrinted->Status) : "";
  // What the printer said: the labels wait in it until that is put right.
  std::string waiting;
  if (!problems.empty())
    waiting = " Принтер сообщает: " + problems + ". " +
              (labels == 1 ? "Этикетка выйдет, как только это поправите."
                           : "Этикетки выйдут, как только это поправите.");
  // The order of the branches matters: a reported problem must be tested before the plain success
  // wordings, or labels still waiting in the printer would be announced as printed.
  if (failed == 0 && total == 1 && !problems.empty()) {
    s.text = "Отправил «" + results[0].Name + "» на принтер: " + labelsText(labels) + "." + waiting;
  } else if (failed == 0 && !problems.empty()) {
    s.text =
        format("Отправил %d %s на принтер: %s.", printed, fileWord(printed), labelsText(labels)) +
        waiting;
  } else if (failed == 0 && total == 1) {
    s.text = "Напечатал «" + results[0].Name + "»: " + labelsText(labels) + ".";
  } else if (failed == 0) {
    s.text = format("Напечатал %d %s: %s.", printed, fileWord(printed), labelsText(labels));
  } else if (total == 1) {
    s.text = "«" + firstFailure->Name + "» не напечатался. " + why(*firstFailure->Err);
  } else {
    s.text = format("Напечатал %d из %d. «%s» не напечатался. %s", printed, total,
                    firstFailure->Name, why(*firstFailure->Err));
    if (failed >= 2) {
      // The first failure is already named with its cause, so only the rest are counted: 3
      // failures out of 5 give "Напечатал 2 из 5", one name, then "И ещё 2 файла не напечатались."
      long long m = failed - 1;
      s.text += format(" И ещё %d %s %s.", m, fileWord(m), notPrintedWord(m));
    }
    s.text += waiting;
  }
  if (firstSaid) s.text += " " + *firstSaid;
  if (firstWarning) s.text += " " + *firstWarning;
  s.allPrinted = failed == 0;
  return s;
}

}  // namespace dv
