// Label settings for dropped files that the user set in the drop panel
// (drop.json); what the web application sent is in server/printer_settings.h,
// the choice between them in drop/target.h.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "server/printer_settings.h"

namespace dv {

std::filesystem::path dropChoicePath();
std::filesystem::path dropLastDir();

// drop.json: the printer chosen in the drop panel and the panel's own settings.
struct dropConf {
  std::string Printer;       // "printer", left out when empty
  PrinterSettingsMap Local;  // "local", left out when empty
  bool operator==(const dropConf&) const = default;
};

std::string dropConfJson(const dropConf& conf);
dropConf parseDropConf(std::string_view text);

dropConf loadDropConf();
Result<> saveDropConf(const std::string& printer, const PrinterSettingsMap& local);
// Stores the choice, keeps the local settings.
Result<> saveDropChoice(const std::string& printer);
// Stores one printer's local settings (with Updated 0), keeps the choice.
Result<> saveLocal(const std::string& printer, const PrinterSettings& settings);

}  // namespace dv
