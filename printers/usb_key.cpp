#include "printers/usb_key.h"

#include "base/strings.h"

namespace dv {
namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `word` (lower case) at s[i], letter case ignored.
bool hasAt(std::string_view s, size_t i, std::string_view word) {
  if (i > s.size() || s.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (asciiLower(s[i + k]) != word[k]) return false;
  }
  return true;
}

bool hexAt(std::string_view s, size_t i, size_t n) {
  if (i > s.size() || s.size() - i < n) return false;
  for (size_t k = 0; k < n; ++k)
    if (!isHex(s[i + k])) return false;
  return true;
}

// Length of "vid_XXXX&pid_XXXX" when it stands at s[i], else 0.
size_t vidPidAt(std::string_view s, size_t i) {
  if (!hasAt(s, i, "vid_") || !hexAt(s, i + 4, 4) || !hasAt(s, i + 8, "&pid_") ||
      !hexAt(s, i + 13, 4))
    return 0;
  return 17;
}

}  // namespace

std::optional<std::string> usbKeyFromPath(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (!hasAt(path, i, "usb#")) continue;
    size_t vp = i + 4;
    size_t n = vidPidAt(path, vp);
    if (n == 0 || vp + n >= path.size() || path[vp + n] != '#') continue;
    size_t inst = vp + n + 1;
    size_t end = path.find('#', inst);
    if (end == std::string_view::npos) continue;
    std::string key;
    key.reserve(end - vp);
    for (char c : path.substr(vp, end - vp)) key += asciiUpper(c);
    return key;
  }
  return std::nullopt;
}

std::map<std::string, std::string> usbKeysOf(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> keys;
  for (const std::string& p : paths) {
    if (auto key = usbKeyFromPath(p)) keys[*key] = p;
  }
  return keys;
}

std::optional<std::string> usbPathFor(const std::map<std::string, std::string>& paths,
                                      std::string_view address) {
  std::string key;
  for (char c : address) key += asciiUpper(c);
  auto it = paths.find(key);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

std::optional<uint16_t> usbVendorID(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!hasAt(text, i, "vid_") || !hexAt(text, i + 4, 4)) continue;
    uint16_t v = 0;
    for (char c : text.substr(i + 4, 4)) {
      c = asciiUpper(c);
      v = static_cast<uint16_t>(v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10));
    }
    return v;
  }
  return std::nullopt;
}

const std::map<uint16_t, std::string_view>& usbVendors() {
  static const std::map<uint16_t, std::string_view> table = {
      {0x0416, "Xprinter/Winbond"},
      {0x0483, "Xprinter/STM"},
      {0x1FC9, "Xprinter/NXP"},
      {0x1203, "TSC"},
      {0x0471, "Gprinter"},
      {0x6868, "Gprinter"},
      {0x0FE6, "Rongta/ICS"},
      {0x20D1, "HPRT"},
      {0x195F, "Godex"},
      {0x0A5F, "Zebra"},
      {0x1D90, "Citizen"},
      {0x0828, "Sato"},
      {0x154F, "SNBC"},
      {0x28E9, "Gprinter/GD32"},
      {0x0DD4, "Custom"},
  };
  return table;
}

std::optional<std::string_view> usbVendorName(uint16_t vendor) {
  const auto& t = usbVendors();
  auto it = t.find(vendor);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> usbVendorMaker(uint16_t vendor) {
  auto name = usbVendorName(vendor);
  if (!name) return std::nullopt;
  return name->substr(0, name->find('/'));
}

}  // namespace dv
