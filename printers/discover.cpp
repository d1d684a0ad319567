#include "printers/printers.h"

namespace dv {

std::vector<PrinterInfo> Discover(const Config& cfg) {
  std::vector<PrinterInfo> list = discoverLocal();
  if (cfg.Network) {
    // As written: not trimmed, checked or de-duplicated; the user's list is the truth.
    for (const std::string& entry : *cfg.Network) list.push_back({"tcp:" + entry, "tcp", entry});
  }
  return list;
}

}  // namespace dv
