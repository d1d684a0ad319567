/*
 * Turns the per-printer label settings into JSON and back, and keeps them in
 * printer-settings.json. Saving builds the text, compares it with the one remembered in memory and
 * then with the file, and writes only on a difference. Loading goes through the same map reader as
 * the server's answer, so its limit and its skipping of non-objects hold for both.
 */
#include "server/printer_settings.h"

#include <mutex>

#include "base/files.h"
#include "core/paths.h"
#include "server/answer_limits.h"
#include "server/printer_settings_json.h"

namespace dv {

const PrinterSettings defaultLabel{58, 40, 2, 203, false, "", 0};

std::filesystem::path printerSettingsPath() { return appDir() / "printer-settings.json"; }

namespace {

Json settingsObject(const PrinterSettings& s) {
  Json j = Json::object();
  j["w"] = s.W;
  j["h"] = s.H;
  j["gap"] = s.Gap;
  j["dpi"] = s.DPI;
  j["flip"] = s.Flip;
  if (!s.Protocol.empty()) j["protocol"] = s.Protocol;
  j["updated"] = s.Updated;
  return j;
}

PrinterSettings readSettings(const Json& j) {
  // Starts from zeros, not from defaultLabel, so a size nobody set stays recognisable as 0.
  PrinterSettings s;
  readDouble(j, "w", s.W);
  readDouble(j, "h", s.H);
  readDouble(j, "gap", s.Gap);
  readInt(j, "dpi", s.DPI);
  readBool(j, "flip", s.Flip);
  readString(j, "protocol", s.Protocol);
  readDouble(j, "updated", s.Updated);
  return s;
}

}  // namespace

// std::map already iterates in ascending byte order, which is the order the
// files keep their printers in.
Json printerSettingsObject(const PrinterSettingsMap& m) {
  Json j = Json::object();
  for (const auto& [id, s] : m) appendMember(j, id, settingsObject(s));
  return j;
}

PrinterSettingsMap readPrinterSettingsMap(const Json& j) {
  PrinterSettingsMap m;
  if (!j.is_object()) return m;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Tested before taking an entry, so a map of exactly the limit is read whole; skipped entries
    // do not count.
    if (m.size() == kMaxPrinterSettings) {
      noteListCut("settings", j.size(), kMaxPrinterSettings);
      break;
    }
    if (it.value().is_object()) m[it.key()] = readSettings(it.value());
  }
  return m;
}

namespace {

// The last text savePrinterSettings wrote or found on disk, so that the poll
// loop's frequent calls with unchanged settings cost nothing.
struct SavedSettings {
  std::mutex mu;
  std::filesystem::path path;
  std::string bytes;
  bool valid = false;
};

SavedSettings& saved() {
  static SavedSettings s;
  return s;
}

}  // namespace

std::string printerSettingsJson(const PrinterSettingsMap& settings) {
  return dumpJson(printerSettingsObject(settings), " ");
}

PrinterSettingsMap parsePrinterSettings(std::string_view text) {
  auto j = parseJson(text);
  if (!j) return {};
  return readPrinterSettingsMap(*j);
}

Result<> savePrinterSettings(const PrinterSettingsMap& settings) {
  std::string bytes = printerSettingsJson(settings);
  std::filesystem::path path = printerSettingsPath();
  SavedSettings& s = saved();
  // Held from comparison to write, so that two callers cannot mix their text and their file.
  std::lock_guard lock(s.mu);
  if (s.valid && s.path == path && s.bytes == bytes) return ok();
  auto old = readFile(path);
  // The first call has nothing remembered yet; a file that already holds this text is left alone.
  if (!old || *old != bytes) {
    // A failed write returns before the text is remembered, so the next call tries again.
    if (auto r = writeFileAtomic(path, bytes, 0600); !r) return r;
  }
  s.path = path;
  s.bytes = std::move(bytes);
  s.valid = true;
  return ok();
}

PrinterSettingsMap loadPrinterSettings() {
  auto text = readFile(printerSettingsPath());
  if (!text) return {};
  return parsePrinterSettings(*text);
}

}  // namespace dv
