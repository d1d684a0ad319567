// The outcome of dropped files in words for the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/russian.h"  // sentence, pluralRu: the words of the summaries

namespace dv {

// The outcome of one dropped file.
struct dropResult {
  std::string Name;  // base name
  int Labels = 0;    // labels sent (0 when building failed)
  std::string Warn;
  std::optional<Error> Err;  // why it was not printed
  std::string Said;          // how it was placed on the roll, when not as it is
  std::string Status;        // what the printer said right after the data (Print's status text)
};

// "1 этикетка", "3 этикетки", "11 этикеток"
std::string labelsText(long long n);

struct DropSummary {
  std::string text;
  bool allPrinted = true;
};
// A printer that reports a problem right after the data (head open, no
// labels) has the data but has not printed it yet: the files count as sent,
// and the text says what the printer said and that the labels come out once
// that is put right. The last printed file's status is the printer's newest.
DropSummary dropSummary(const std::vector<dropResult>& results);

}  // namespace dv
