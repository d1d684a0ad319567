/*
 * Keeps the drop panel's printer choice and its own label settings together in one JSON file.
 * Saving just one half first loads the whole file, replaces that half and writes everything back,
 * so the other half survives. Loading reports no error: the caller gets an empty configuration
 * instead.
 */
#include "drop/printer_settings.h"

#include "base/files.h"
#include "base/json.h"
#include "core/paths.h"
#include "server/printer_settings_json.h"

namespace dv {

std::filesystem::path dropChoicePath() { return appDir() / "drop.json"; }
std::filesystem::path dropLastDir() { return appDir() / "drop-last"; }

std::string dropConfJson(const dropConf& conf) {
  Json j = Json::object();
  if (!conf.Printer.empty()) j["printer"] = conf.Printer;
  if (!conf.Local.empty()) j["local"] = printerSettingsObject(conf.Local);
  return dumpJson(j, " ");
}

dropConf parseDropConf(std::string_view text) {
  dropConf c;
  auto j = parseJson(text);
  // Text that does not parse gives the same empty configuration as a file that cannot be read.
  if (!j) return c;
  readString(*j, "printer", c.Printer);
  if (const Json* local = jsonField(*j, "local")) c.Local = readPrinterSettingsMap(*local);
  return c;
}

dropConf loadDropConf() {
  auto text = readFile(dropChoicePath());
  if (!text) return {};
  return parseDropConf(*text);
}

Result<> saveDropConf(const std::string& printer, const PrinterSettingsMap& local) {
  return writeFileAtomic(dropChoicePath(), dropConfJson({printer, local}), 0600);
}

Result<> saveDropChoice(const std::string& printer) {
  dropConf c = loadDropConf();
  return saveDropConf(printer, c.Local);
}

Result<> saveLocal(const std::string& printer, const PrinterSettings& settings) {
  dropConf c = loadDropConf();
  PrinterSettings s = settings;
  s.Updated = 0;
  // Replaces the printer's earlier entry whole; fields are not merged.
  c.Local[printer] = s;
  return saveDropConf(c.Printer, c.Local);
}

}  // namespace dv
