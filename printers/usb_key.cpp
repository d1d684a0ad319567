/*
 * Reduces the spellings of a USB device's identity, device paths and instance IDs, to one
 * upper-case key, VID_XXXX&PID_XXXX#INSTANCE, so that they can be compared. Keys come from
 * matchPath, which scans with small bounds-checked matchers; an instance ID is first rewritten
 * into the shape of a path. usbKeysOf builds a map from key to path, asking the caller's parentOf
 * about composite devices, and usbPathFor searches such a map. Apart from this, a vendor number
 * can be read from text and looked up in a constant table.
 */
#include "printers/usb_key.h"

#include "base/strings.h"

namespace dv {
namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `word` (lower case) at s[i], letter case ignored.
bool hasAt(std::string_view s, size_t i, std::string_view word) {
  // The first test must come first: s.size() - i is unsigned and would wrap around for an i past
  // the end.
  if (i > s.size() || s.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (asciiLower(s[i + k]) != word[k]) return false;
  }
  return true;
}

bool hexAt(std::string_view s, size_t i, size_t n) {
  // Same order of tests as in hasAt. Only n characters are checked; a further hex digit after them
  // does not matter.
  if (i > s.size() || s.size() - i < n) return false;
  for (size_t k = 0; k < n; ++k)
    if (!isHex(s[i + k])) return false;
  return true;
}

// Length of "vid_XXXX&pid_XXXX" when it stands at s[i], else 0.
size_t vidPidAt(std::string_view s, size_t i) {
  // The offsets follow the fixed layout: "vid_" at 0, four digits at 4, "&pid_" at 8, four digits
  // at 13, 17 characters in all.
  if (!hasAt(s, i, "vid_") || !hexAt(s, i + 4, 4) || !hasAt(s, i + 8, "&pid_") ||
      !hexAt(s, i + 13, 4))
    return 0;
  return 17;
}

// Length of the interface number "&mi_NN" when it stands at s[i], else 0.
size_t interfaceAt(std::string_view s, size_t i) {
  return hasAt(s, i, "&mi_") && hexAt(s, i + 4, 2) ? 6 : 0;
}

std::string upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) out += asciiUpper(c);
  return out;
}

// Where "usb#vid_XXXX&pid_XXXX[&mi_NN]#INSTANCE#" stands: the vendor and
// product, the interface number's length and the instance.
struct PathMatch {
  // Views into the text given to matchPath, valid only while that text lives.
  std::string_view vidPid, instance;
  size_t mi = 0;
};

std::optional<PathMatch> matchPath(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (!hasAt(path, i, "usb#")) continue;
    size_t vp = i + 4;
    size_t n = vidPidAt(path, vp);
    if (n == 0) continue;
    size_t mi = interfaceAt(path, vp + n);
    size_t hash = vp + n + mi;
    if (hash >= path.size() || path[hash] != '#') continue;
    size_t inst = hash + 1;
    size_t end = path.find('#', inst);
    // The instance must be closed by a '#'; text that stops short of it gives no match.
    if (end == std::string_view::npos) continue;
    return PathMatch{path.substr(vp, n), path.substr(inst, end - inst), mi};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> usbKeyFromPath(std::string_view path) {
  auto m = matchPath(path);
  if (!m) return std::nullopt;
  // The interface number is left out of the key, and upper case makes paths that differ only in
  // letter case equal.
  return upper(m->vidPid) + "#" + upper(m->instance);
}

bool usbCompositePath(std::string_view path) {
  auto m = matchPath(path);
  return m && m->mi > 0;
}

std::optional<std::string> usbInstanceIdOfPath(std::string_view path) {
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  size_t klass = path.rfind("#{");
  if (klass == std::string_view::npos || path.empty()) return std::nullopt;
  std::string id(path.substr(0, klass));
  for (char& c : id)
    if (c == '#') c = '\\';
  return id;
}

std::optional<std::string> usbKeyFromInstanceId(std::string_view id) {
  // USB\VID_XXXX&PID_XXXX\SERIAL: the same shape as a path with '\' for '#'.
  std::string asPath(id);
  for (char& c : asPath)
    if (c == '\\') c = '#';
  // An ID ends with its serial, while matchPath wants a '#' after the instance.
  asPath += '#';
  auto m = matchPath(asPath);
  // Accepts only whole devices, not interfaces, and only a match whose "usb#" stands at the very
  // start: vidPid then begins at offset 4.
  if (!m || m->mi > 0 || m->vidPid.data() != asPath.data() + 4) return std::nullopt;
  return upper(m->vidPid) + "#" + upper(m->instance);
}

std::map<std::string, std::string> usbKeysOf(const std::vector<std::string>& paths,
                                             const UsbParentOf& parentOf) {
  std::map<std::string, std::string> keys;
  for (const std::string& p : paths) {
    auto key = usbKeyFromPath(p);
    if (!key) continue;
    // An interface of a composite device has an instance of its own, so the key is taken from the
    // parent device. If any step of that fails, the key from the path stays.
    if (parentOf && usbCompositePath(p)) {
      auto id = usbInstanceIdOfPath(p);
      auto parent = id ? parentOf(*id) : std::nullopt;
      if (auto device = parent ? usbKeyFromInstanceId(*parent) : std::nullopt) key = device;
    }
    // When two paths give the same key, the later one in the list wins.
    keys[*key] = p;
  }
  return keys;
}

std::optional<std::string> usbPathFor(const std::map<std::string, std::string>& paths,
                                      std::string_view address) {
  // The map's keys are upper case, so the address is raised to match and may be given in any
  // letter case.
  std::string key;
  for (char c : address) key += asciiUpper(c);
  auto it = paths.find(key);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

std::optional<uint16_t> usbVendorID(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A "vid_" without four hex digits after it is passed over and the search goes on.
    if (!hasAt(text, i, "vid_") || !hexAt(text, i + 4, 4)) continue;
    uint16_t v = 0;
    for (char c : text.substr(i + 4, 4)) {
      c = asciiUpper(c);
      // hexAt has ensured hex digits, and in ASCII the digits sort before the letters. "1A2B" runs
      // through 1, 26, 418 and ends at 6699.
      v = static_cast<uint16_t>(v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10));
    }
    return v;
  }
  return std::nullopt;
}

const std::map<uint16_t, std::string_view>& usbVendors() {
  // Built on the first call and kept until the program ends, so the returned reference and the
  // names in it stay valid.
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
  // Keeps the part before the slash. Without a slash find returns npos, and substr then yields the
  // whole name.
  return name->substr(0, name->find('/'));
}

}  // namespace dv
