// Russian words for the user: an error text made into a sentence, and the word
// form that goes with a count.
#pragma once

#include <string>
#include <string_view>

namespace dv {

// An error text tidied for the user: trimmed, first letter upper-cased, a full
// stop unless it ends in ".", "!" or "?".
std::string sentence(std::string_view text);

// The Russian word form for a count: one (1, 21), few (2–4, 22) or many (0, 5–20, 111).
std::string_view pluralRu(long long n, std::string_view one, std::string_view few,
                          std::string_view many);

}  // namespace dv
