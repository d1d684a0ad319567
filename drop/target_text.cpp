// How printers and the target of dropped files are named on the window.
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "drop/summary.h"
#include "drop/target.h"
#include "printers/printers.h"
#include "printers/usb_key.h"

namespace dv {

std::string sizeText(double w, double h) { return significantFloat(w) + "×" + significantFloat(h); }

std::string printerTitle(std::string_view id, std::string_view, std::string_view name) {
  // Only the first colon splits, so "tcp:host:9100" keeps "host:9100" as its address. Without a
  // colon both parts stay empty and the title is the given name, even if that is empty.
  size_t colon = id.find(':');
  std::string_view kind =
      colon == std::string_view::npos ? std::string_view() : id.substr(0, colon);
  std::string_view address =
      colon == std::string_view::npos ? std::string_view() : id.substr(colon + 1);
  if (kind == "com") return "Принтер на порту " + std::string(address);
  if (kind == "tcp") return "Сетевой принтер " + std::string(address);
  if (kind == "usb") {
    if (auto vid = usbVendorID(address)) {
      if (auto maker = usbVendorMaker(*vid))
        return "Термопринтер " + std::string(*maker) + " (USB)";
    }
    // Reached when no vendor can be read or its maker is not known. The address is cut before its
    // first '#', or kept whole when it has none.
    return "Принтер " + std::string(address.substr(0, address.find('#'))) + " (USB)";
  }
  // Other kinds, such as print queues, go by their given name and fall back to the address.
  if (!name.empty()) return std::string(name);
  return std::string(address);
}

std::vector<std::string> printerTitles(const std::vector<PrinterInfo>& printers) {
  std::vector<std::string> titles;
  std::map<std::string, int> seen;
  for (const PrinterInfo& p : printers) {
    std::string title = printerTitle(p.ID, p.Kind, p.Name);
    // Counted under the title before its suffix is added, so three equal titles become "X", "X 2"
    // and "X 3" in the order of the list.
    int n = ++seen[title];
    if (n > 1) title += " " + std::to_string(n);
    titles.push_back(std::move(title));
  }
  return titles;
}

std::string targetParts(const dropTarget& target) {
  const PrinterSettings& s = target.Settings;
  std::string out = "рулон " + sizeText(s.W, s.H) + " мм";
  std::string lang = asciiUpper(target.Protocol);
  if (!lang.empty()) out += ", " + lang;
  // Only 300 is mentioned; any other resolution leaves no trace in the text.
  if (s.DPI == 300) out += ", 300 dpi";
  if (s.Flip) out += ", перевёрнуто";
  return out;
}

std::string targetLine(const dropTarget& target) {
  std::string line = sentence(targetParts(target));
  if (target.Source == "server") line += " Размер и переворот задаёт окно приложения Тиркалона.";
  return line;
}

}  // namespace dv
