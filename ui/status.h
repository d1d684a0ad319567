// The status record behind the window's two status lines and the tray tip.
// The job loop, the pairing wait and the print paths report into it from
// their own threads; the window reads it on every refresh tick.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/timefmt.h"
#include "printers/printers.h"

namespace dv {

// After every poll: none means the poll went through.
void statusOnline(const std::optional<Error>& err);
// After each discovery; the record keeps its own copy.
void statusPrinters(const std::vector<PrinterInfo>& list);
// True while the job loop waits for a pairing.
void statusUnpaired(bool flag);
bool isUnpaired();
// After a job or a dropped file was printed.
void statusPrinted(SystemTime t);

// A copy of the printers last reported.
std::vector<PrinterInfo> statusPrinterList();

// Line 1 (the link to the server) and line 2 (the printers).
std::pair<std::string, std::string> statusLines(SystemTime now);
// "сегодня в 09:07" or "05.03 в 09:07", in local time.
std::string printedWhen(SystemTime t, SystemTime now);
std::string trayTip();

// Back to the state at start; for tests.
void resetStatusForTesting();

}  // namespace dv
