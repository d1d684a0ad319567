/*
 * Splits the status at ", " and looks each piece up by exact match, so the phrases keep the order
 * of the input, a repeated word is repeated, and a word without an entry is dropped.
 */
#include "printers/status_words.h"

#include <array>
#include <utility>

namespace dv {

std::string printerProblems(std::string_view status) {
  // The names of tsplStatus; "printing" and "ready" are no problem.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> problems = {{
      {"head open", "открыта печатающая головка"},
      {"paper jam", "замялись этикетки"},
      {"out of paper", "кончились этикетки"},
      {"out of ribbon", "кончилась красящая лента"},
      {"pause", "принтер стоит на паузе"},
      {"cover open", "открыта крышка"},
      {"other error", "принтер сообщает об ошибке"},
  }};
  std::string out;
  while (!status.empty()) {
    size_t comma = status.find(", ");
    std::string_view word = status.substr(0, comma);
    for (auto [name, words] : problems) {
      if (word != name) continue;
      if (!out.empty()) out += ", ";
      out += words;
    }
    // For "ready, pause" the comma is at 5, so the next piece starts at 7; without a comma the
    // emptied view ends the loop.
    status = comma == std::string_view::npos ? std::string_view() : status.substr(comma + 2);
  }
  return out;
}

}  // namespace dv
