// The status record behind the window's two status lines and the tray tip.
// The job loop, the pairing wait and the print paths report into it from
// their own threads; the window reads it on every refresh tick.
#pragma once

#include <functional>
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

// Serial ports are listed by the system whether a printer is behind them or
// not: a port that is not the printer chosen for dropped files is an idle
// port, counted at the end of line 2 rather than named.
bool idlePort(const PrinterInfo& p, std::string_view chosen);
// The printers in the order line 2 and the drop list show them: printers
// first, in their order, then the idle ports.
std::vector<PrinterInfo> printersInOrder(const std::vector<PrinterInfo>& list,
                                         std::string_view chosen);

// What line 2 says: the titles of the printers to name, in order, and the
// number of idle ports.
struct PrintersLineParts {
  std::vector<std::string> titles;
  size_t idlePorts = 0;
};
PrintersLineParts statusPrintersParts(std::string_view chosen);

// "Принтеры: A, B." naming all; with `shown` fewer, "Принтеры: A, B и ещё 4.";
// idle ports at the end: "Принтеры: A, B, ещё 4 и 6 COM-портов без принтера.".
std::string printersLine(const std::vector<std::string>& titles, size_t shown,
                         size_t idlePorts = 0);
// The longest printers line that `fits` (the window measures it), naming at
// least one printer; the no-printers text for an empty list.
std::string fitPrintersLine(const std::vector<std::string>& titles,
                            const std::function<bool(const std::string&)>& fits,
                            size_t idlePorts = 0);

// Line 1 (the link to the server) and line 2 (the printers; `chosen` is the
// printer for dropped files).
std::pair<std::string, std::string> statusLines(SystemTime now, std::string_view chosen = "");
// "сегодня в 09:07" or "05.03 в 09:07", in local time.
std::string printedWhen(SystemTime t, SystemTime now);
std::string trayTip();

// Back to the state at start; for tests.
void resetStatusForTesting();

}  // namespace dv
