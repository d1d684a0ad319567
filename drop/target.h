// The choice of printer, settings and language for dropped files, between what
// the user set in the drop panel (drop/printer_settings.h) and what the web
// application sent (server/printer_settings.h), and its words for the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "server/printer_settings.h"

namespace dv {

struct PrinterInfo;

// The printer that dropped files go to, with its settings and language, and
// where each came from.
struct dropTarget {
  std::string Printer;
  PrinterSettings Settings;
  std::string Source;        // "server" or "local"
  std::string From;          // "window" or "app"
  std::string Protocol;      // "tspl" or "zpl"
  std::string ProtocolFrom;  // "server", "local" or "guess"
  bool operator==(const dropTarget&) const = default;
};

// "Выберите принтер в окне Dorvanelle."
extern const Error errNoDropPrinter;

// The target is filled in as far as the choice got, also beside the error.
struct TargetChoice {
  dropTarget target;
  std::optional<Error> error;
};

TargetChoice chooseTarget(const PrinterSettingsMap& server, const std::string& chosen,
                          const PrinterSettingsMap& local);
// Both files read afresh, then chooseTarget.
TargetChoice currentTarget();

// The drop panel's own settings of a printer: its entry when the size is set
// (resolution made 203 or 300), otherwise defaultLabel.
PrinterSettings localSettingsOf(const PrinterSettingsMap& local, const std::string& printer);

// "tspl", "zpl" or empty.
std::string langOf(std::string_view protocol);
// The language a printer probably speaks, judged by its identifier alone.
std::string guessProtocol(std::string_view printer);

// The user-facing name of a printer; `kind` is not consulted (the identifier says it).
std::string printerTitle(std::string_view id, std::string_view kind, std::string_view name);
// One title per printer, equal titles kept apart with " 2", " 3" …
std::vector<std::string> printerTitles(const std::vector<PrinterInfo>& printers);

// "рулон 58×40 мм, TSPL, 300 dpi, перевёрнуто"
std::string targetParts(const dropTarget& target);
// targetParts as a sentence, with a note when the web application sets the size.
std::string targetLine(const dropTarget& target);
// "58×40", "43.5×25"
std::string sizeText(double w, double h);

}  // namespace dv
