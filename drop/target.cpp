// Which printer, label settings and language dropped files get.
#include "drop/target.h"

#include "base/strings.h"
#include "drop/printer_settings.h"
#include "printers/usb_key.h"

namespace dv {

const Error errNoDropPrinter("Выберите принтер в окне Dorvanelle.");

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The printer most recently set up in the web application: the greatest
// stamp, the first identifier among equal ones, never a stamp of -1 or less.
std::string newestServerPrinter(const PrinterSettingsMap& server) {
  std::string best;
  // Starting below zero lets an entry with stamp 0 win when there is no newer one.
  double bestStamp = -1;
  for (const auto& [id, s] : server) {
    if (s.Updated > bestStamp) {
      best = id;
      bestStamp = s.Updated;
    }
  }
  return best;
}

}  // namespace

PrinterSettings localSettingsOf(const PrinterSettingsMap& local, const std::string& printer) {
  auto it = local.find(printer);
  // Written as a negated comparison so that a NaN size is refused too, which W <= 0 would let
  // through.
  if (it == local.end() || !(it->second.W > 0) || !(it->second.H > 0)) return defaultLabel;
  PrinterSettings s = it->second;
  s.DPI = s.DPI == 300 ? 300 : 203;
  return s;
}

// The printer is settled first, because the settings and then the language are looked up by its
// identifier. A choice made in the panel beats the newest stamp from the web application, while
// for the settings the web application's entry beats the local one.
TargetChoice chooseTarget(const PrinterSettingsMap& server, const std::string& chosen,
                          const PrinterSettingsMap& local) {
  TargetChoice c;
  dropTarget& t = c.target;
  if (!chosen.empty()) {
    t.Printer = chosen;
    t.From = "window";
  } else {
    t.From = "app";
    t.Printer = newestServerPrinter(server);
  }
  if (t.Printer.empty()) {
    // The target returned here has From set to "app" but no printer, source or language.
    c.error = errNoDropPrinter;
    return c;
  }
  // Looked up even when the server has an entry, since the language may still have to come from
  // here.
  PrinterSettings own = localSettingsOf(local, t.Printer);
  if (auto it = server.find(t.Printer); it != server.end()) {
    t.Settings = it->second;
    t.Source = "server";
  } else {
    t.Settings = own;
    t.Source = "local";
  }
  t.Protocol = langOf(t.Settings.Protocol);
  t.ProtocolFrom = t.Source;
  // Only the language falls back: a server entry with an empty protocol beside a local "ZPL" gives
  // "zpl" from "local", while size, resolution and Source stay the server's.
  if (t.Protocol.empty() && t.Source == "server") {
    t.Protocol = langOf(own.Protocol);
    t.ProtocolFrom = "local";
  }
  if (t.Protocol.empty()) {
    t.Protocol = guessProtocol(t.Printer);
    t.ProtocolFrom = "guess";
  }
  return c;
}

TargetChoice currentTarget() {
  dropConf conf = loadDropConf();
  return chooseTarget(loadPrinterSettings(), conf.Printer, conf.Local);
}

std::string langOf(std::string_view protocol) {
  while (!protocol.empty() && isBlank(protocol.front())) protocol.remove_prefix(1);
  while (!protocol.empty() && isBlank(protocol.back())) protocol.remove_suffix(1);
  std::string p = asciiLower(protocol);
  // The whole trimmed word must match: " ZPL " gives "zpl", but "zpl2" gives an empty result and
  // so moves chooseTarget on to its next source.
  if (p == "zpl" || p == "tspl") return p;
  return {};
}

std::string guessProtocol(std::string_view printer) {
  if (auto vid = usbVendorID(printer); vid && *vid == 0x0A5F) return "zpl";
  std::string id = asciiLower(printer);
  for (std::string_view word : {"zebra", "zdesigner", "zpl"}) {
    if (id.find(word) != std::string::npos) return "zpl";
  }
  return "tspl";
}

}  // namespace dv
