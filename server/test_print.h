// The test label: the size it is printed for (from the command line, the
// server, the last settings received, or a question on the console) and its
// TSPL text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timefmt.h"
#include "core/config.h"

namespace dv {

// "58x40", "58 X 40", "58×40", "58*40", "58х40" (Cyrillic), "58,5x40": width
// 10..120 mm, height 10..300 mm; the gap is always 2.
std::optional<LabelSize> parseSize(std::string_view text);
// For a size that reads but lies outside those limits: the message that says
// so ("размер "5x5" вне пределов: …"); nullopt for any other text.
std::optional<std::string> sizeOutOfRange(std::string_view text);

struct SizeChoice {
  std::string source;  // "из параметра", "введён вручную", ...
  LabelSize size;
};

// One line from the console; none at the end of input.
using LineReader = std::function<std::optional<std::string>()>;

// The size for a test label on `printer`; `sizeText` is the SIZE argument or empty.
Result<SizeChoice> testSize(const Config& cfg, std::string_view printer, std::string_view sizeText,
                            const LineReader& readLine = {});

// The TSPL text of the test label (a gap of exactly 0 becomes 2).
std::string testLabel(std::string_view title, double width, double height, double gap);
// "TEST 24.12 09:05" in local time.
std::string testTitle(SystemTime now);

}  // namespace dv
