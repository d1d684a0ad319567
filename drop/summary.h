// The outcome of dropped files in words for the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dv {

// The outcome of one dropped file.
struct dropResult {
  std::string Name;  // base name
  int Labels = 0;    // labels sent (0 when building failed)
  std::string Warn;
  std::optional<Error> Err;  // why it was not printed
};

// An error text tidied for the user: trimmed, first letter upper-cased, a full
// stop unless it ends in ".", "!" or "?".
std::string sentence(std::string_view text);

// The Russian word form for a count: one (1, 21), few (2–4, 22) or many (0, 5–20, 111).
std::string_view pluralRu(long long n, std::string_view one, std::string_view few,
                          std::string_view many);
// "1 этикетка", "3 этикетки", "11 этикеток"
std::string labelsText(long long n);

struct DropSummary {
  std::string text;
  bool allPrinted = true;
};
DropSummary dropSummary(const std::vector<dropResult>& results);

}  // namespace dv
