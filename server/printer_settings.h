// Label settings per printer as the web application last sent them: the
// record, and printer-settings.json, which the job loop keeps up to date.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

struct PrinterSettings {
  double W = 0;    // "w", mm; 0 = not set
  double H = 0;    // "h", mm; 0 = not set
  double Gap = 0;  // "gap", mm
  int DPI = 0;     // "dpi": exactly 300 means 300, anything else 203
  bool Flip = false;
  std::string Protocol;  // "protocol", left out when empty
  double Updated = 0;    // the server's change stamp
  bool operator==(const PrinterSettings&) const = default;
};

using PrinterSettingsMap = std::map<std::string, PrinterSettings>;

// Settings for a printer nobody has set anything for: 58×40 mm, gap 2, 203 dpi.
extern const PrinterSettings defaultLabel;

std::filesystem::path printerSettingsPath();

// The file's text (one blank per level, no final line break) and its reading,
// apart from the disk.
std::string printerSettingsJson(const PrinterSettingsMap& settings);
PrinterSettingsMap parsePrinterSettings(std::string_view text);

// Stores the server's settings (called by the job loop on every poll answer
// that carries them); skips the write when nothing changed since the last one.
Result<> savePrinterSettings(const PrinterSettingsMap& settings);
// Empty when the file is absent, unreadable or not JSON.
PrinterSettingsMap loadPrinterSettings();

}  // namespace dv
