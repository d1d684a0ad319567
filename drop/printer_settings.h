// Label settings per printer: what the web application last sent
// (printer-settings.json) and what the user set in the drop panel (drop.json).
#pragma once

#include <map>
#include <string>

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

// Stores the server's settings (called by the job loop on every poll answer
// that carries them); skips the write when nothing changed since the last one.
Result<> savePrinterSettings(const PrinterSettingsMap& settings);
PrinterSettingsMap loadPrinterSettings();

}  // namespace dv
