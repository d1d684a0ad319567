#include "render/jpeg_header.h"

#include <cstdint>

namespace dv {

std::optional<jpegLayout> jpegColourLayout(std::string_view data) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  if (data.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
  bool jfif = false;
  int adobeTransform = -1;
  int components = 0;
  bool rgbIds = false;
  size_t i = 2;
  while (i + 1 < data.size()) {
    if (at(i) != 0xFF) return std::nullopt;
    while (i < data.size() && at(i) == 0xFF) i++;  // fill bytes
    if (i >= data.size()) return std::nullopt;
    uint8_t marker = at(i++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9) return std::nullopt;                             // ended before a scan
    if (i + 2 > data.size()) return std::nullopt;
    size_t len = (static_cast<size_t>(at(i)) << 8) | at(i + 1);
    if (len < 2 || i + len > data.size()) return std::nullopt;
    std::string_view seg = data.substr(i + 2, len - 2);
    auto segAt = [&](size_t k) { return static_cast<uint8_t>(seg[k]); };
    if (marker == 0xE0 && seg.size() >= 5 && seg.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      jfif = true;
    } else if (marker == 0xEE && seg.size() >= 12 && seg.substr(0, 5) == "Adobe") {
      adobeTransform = segAt(11);
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      if (seg.size() < 6) return std::nullopt;
      components = segAt(5);
      if (seg.size() < 6 + 3 * static_cast<size_t>(components)) return std::nullopt;
      rgbIds = components == 3 && segAt(6) == 'R' && segAt(9) == 'G' && segAt(12) == 'B';
    } else if (marker == 0xDA) {
      if (components == 0) return std::nullopt;
      // Entropy-coded data never holds FF D9: its FF bytes are stuffed.
      if (data.find("\xFF\xD9", i + len) == std::string_view::npos) return std::nullopt;
      if (components == 1) return jpegLayout::Gray;
      bool storedRGB = rgbIds || (adobeTransform == 0 && !jfif);
      if (components == 3 && !storedRGB) return jpegLayout::YCbCr;
      return jpegLayout::Other;
    }
    i += len;
  }
  return std::nullopt;
}

std::optional<jpegSize> jpegFrameSize(std::string_view data) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  if (data.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
  size_t i = 2;
  while (i + 1 < data.size()) {
    if (at(i) != 0xFF) return std::nullopt;
    while (i < data.size() && at(i) == 0xFF) i++;
    if (i >= data.size()) return std::nullopt;
    uint8_t marker = at(i++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9 || marker == 0xDA || i + 2 > data.size()) return std::nullopt;
    size_t len = (static_cast<size_t>(at(i)) << 8) | at(i + 1);
    if (len < 2 || i + len > data.size()) return std::nullopt;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (len < 7) return std::nullopt;
      return jpegSize{(at(i + 5) << 8) | at(i + 6), (at(i + 3) << 8) | at(i + 4)};
    }
    i += len;
  }
  return std::nullopt;
}

}  // namespace dv
