/*
 * Walks the marker segments at the head of a JPEG without decoding any pixels. Three functions
 * repeat the same walk: skip fill bytes, read the marker, then step over the segment by its
 * length. They differ in where they stop: jpegColourLayout goes on to the first scan,
 * jpegFrameSize ends at the frame header, and jpegShowFacts reads up to the scan or the first
 * damage. The last one hands EXIF segments to readExif and merges the two sources of resolution at
 * the end.
 */
#include "render/jpeg_header.h"

#include <cstdint>

namespace dv {

std::optional<jpegLayout> jpegColourLayout(std::string_view data) {
  // The cast matters where char is signed: a raw 0xFF byte would compare as -1.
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
    // Big-endian, and it counts its own two bytes: 00 10 is 16, which leaves 14 bytes of payload.
    // A length below 2 would make len - 2 wrap around.
    size_t len = (static_cast<size_t>(at(i)) << 8) | at(i + 1);
    if (len < 2 || i + len > data.size()) return std::nullopt;
    std::string_view seg = data.substr(i + 2, len - 2);
    auto segAt = [&](size_t k) { return static_cast<uint8_t>(seg[k]); };
    if (marker == 0xE0 && seg.size() >= 5 && seg.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      jfif = true;
    } else if (marker == 0xEE && seg.size() >= 12 && seg.substr(0, 5) == "Adobe") {
      // Byte 11 is Adobe's colour transform; 0 means the components were stored without conversion
      // to luma and chroma.
      adobeTransform = segAt(11);
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      // The payload holds precision, height, width and, at byte 5, the component count, then three
      // bytes for each component. The ids therefore stand at 6, 9 and 12. C4, C8 and CC lie in the
      // same marker range but are not frame headers.
      if (seg.size() < 6) return std::nullopt;
      components = segAt(5);
      if (seg.size() < 6 + 3 * static_cast<size_t>(components)) return std::nullopt;
      rgbIds = components == 3 && segAt(6) == 'R' && segAt(9) == 'G' && segAt(12) == 'B';
    } else if (marker == 0xDA) {
      if (components == 0) return std::nullopt;
      // Entropy-coded data never holds FF D9: its FF bytes are stuffed.
      if (data.find("\xFF\xD9", i + len) == std::string_view::npos) return std::nullopt;
      if (components == 1) return jpegLayout::Gray;
      // Component ids R, G, B settle it alone. Adobe's 0 counts only without a JFIF segment,
      // because JFIF prescribes YCbCr for three components.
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
      // Offsets count from the length field: height at i + 3, width at i + 5. A length of 7 just
      // reaches the last width byte. Height bytes 04 B0 give 1200.
      if (len < 7) return std::nullopt;
      return jpegSize{(at(i + 5) << 8) | at(i + 6), (at(i + 3) << 8) | at(i + 4)};
    }
    i += len;
  }
  return std::nullopt;
}

namespace {

// The TIFF block of an EXIF segment: orientation and resolution of IFD0.
void readExif(std::string_view t, jpegFacts& f, double& dpiX, double& dpiY) {
  if (t.size() < 8) return;
  // "II" is little-endian, "MM" big-endian; the readers below follow this choice for the whole
  // block.
  bool le = t.substr(0, 2) == "II";
  if (!le && t.substr(0, 2) != "MM") return;
  auto u16 = [&](size_t i) -> uint32_t {
    // A field past the end of the block reads as 0; a rational out there gets denominator 0 and
    // comes out as "none".
    if (i + 2 > t.size()) return 0;
    uint32_t a = static_cast<uint8_t>(t[i]), b = static_cast<uint8_t>(t[i + 1]);
    return le ? a | b << 8 : a << 8 | b;
  };
  auto u32 = [&](size_t i) -> uint32_t {
    return le ? u16(i) | u16(i + 2) << 16 : u16(i) << 16 | u16(i + 2);
  };
  auto rational = [&](size_t at) -> double {
    uint32_t n = u32(at), d = u32(at + 4);
    return d ? static_cast<double>(n) / d : 0;
  };
  if (u16(2) != 42) return;
  size_t ifd = u32(4);
  uint32_t count = u16(ifd);
  double rx = 0, ry = 0;
  uint32_t unit = 2;  // inches unless it says otherwise
  // Entries of 12 bytes follow the two-byte count. The loop ends at the first entry that does not
  // fit, and what was read before it still counts.
  for (uint32_t k = 0; k < count && ifd + 2 + 12 * (k + 1) <= t.size(); k++) {
    size_t e = ifd + 2 + 12 * k;
    uint32_t tag = u16(e), type = u16(e + 2);
    if (tag == 0x0112 && type == 3) f.Orientation = static_cast<int>(u16(e + 8));
    // A short sits in the entry itself at e + 8, but a rational takes 8 bytes, so that field holds
    // its offset from the start of the TIFF block.
    if (tag == 0x011A && type == 5) rx = rational(u32(e + 8));
    if (tag == 0x011B && type == 5) ry = rational(u32(e + 8));
    if (tag == 0x0128 && type == 3) unit = u16(e + 8);
  }
  if (f.Orientation < 1 || f.Orientation > 8) f.Orientation = 1;
  // Unit 3 is centimetres: 100 dots per cm become 254 per inch. With a unit other than 2 or 3 the
  // resolution is dropped.
  double perInch = unit == 3 ? 2.54 : unit == 2 ? 1 : 0;
  if (rx > 0 && ry > 0 && perInch > 0) dpiX = rx * perInch, dpiY = ry * perInch;
}

}  // namespace

jpegFacts jpegShowFacts(std::string_view data) {
  jpegFacts f;
  double exifX = 0, exifY = 0;
  auto at = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  if (data.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return f;
  size_t i = 2;
  while (i + 1 < data.size()) {
    // Damage only ends the walk here; facts found so far are kept and the others stay at their
    // defaults.
    if (at(i) != 0xFF) break;
    while (i < data.size() && at(i) == 0xFF) i++;
    if (i >= data.size()) break;
    uint8_t marker = at(i++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9 || marker == 0xDA || i + 2 > data.size()) break;
    size_t len = (static_cast<size_t>(at(i)) << 8) | at(i + 1);
    if (len < 2 || i + len > data.size()) break;
    std::string_view seg = data.substr(i + 2, len - 2);
    if (marker == 0xE0 && seg.size() >= 12 && seg.substr(0, 5) == std::string_view("JFIF\0", 5)) {
      auto be = [&](size_t k) {
        return (static_cast<uint8_t>(seg[k]) << 8) | static_cast<uint8_t>(seg[k + 1]);
      };
      // Units at byte 7, the two densities at 8 and 10. Units 0 gives only a pixel aspect ratio,
      // so DpiX stays 0 and EXIF can fill in.
      int units = static_cast<uint8_t>(seg[7]);
      double x = be(8), y = be(10);
      if (units == 1 && x > 0 && y > 0) f.DpiX = x, f.DpiY = y;
      if (units == 2 && x > 0 && y > 0) f.DpiX = x * 2.54, f.DpiY = y * 2.54;
    } else if (marker == 0xE1 && seg.size() > 6 &&
               seg.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      readExif(seg.substr(6), f, exifX, exifY);
    }
    i += len;
  }
  // Both directions are taken from the same source, never one from JFIF and one from EXIF.
  if (!(f.DpiX > 0)) f.DpiX = exifX, f.DpiY = exifY;
  return f;
}

}  // namespace dv
