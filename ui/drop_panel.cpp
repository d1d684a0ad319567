#include "ui/drop_panel.h"

#include "base/format.h"
#include "base/utf.h"
#include "drop/handover.h"

namespace dv {

std::optional<std::string> acceptDropText(uint64_t tag, const void* data, size_t size) {
  if (tag != kDropTextTag || data == nullptr || size < 1 || size > kDropTextMax)
    return std::nullopt;
  std::string_view bytes(static_cast<const char*>(data), size);
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < bytes.size();) {
    size_t start = i;
    char32_t cp = decodeUtf8(bytes, i);
    // U+FFFD written as such is kept; one made from a bad byte becomes "?".
    bool bad = cp == 0xFFFD && bytes.substr(start, i - start) != "\xEF\xBF\xBD";
    // A zero byte would cut the text short in the status line.
    if (bad || cp == 0)
      text += '?';
    else
      text.append(bytes.substr(start, i - start));
  }
  return text;
}

std::string dropProgressText(size_t index, size_t count, std::string_view name) {
  if (count == 1) return "Печатаю «" + std::string(name) + "»…";
  return format("Печатаю «%s», файл %d из %d…", name, index + 1, count);
}

}  // namespace dv
