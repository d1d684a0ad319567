// Linux has no USB printer interfaces by key, print queues or serial-port map
// the agent prints on: only the configured network printers are found.
#include "printers/printers.h"

namespace dv {

std::vector<PrinterInfo> discoverLocal() { return {}; }
std::map<std::string, std::string> usbPaths() { return {}; }
std::vector<std::string> spoolPrinters() { return {}; }

}  // namespace dv
