#include "core/wiring.h"

#include "core/run_single.h"
#include "server/hooks.h"
#include "ui/status.h"
#include "ui/window.h"

namespace dv {

void wireAgent() {
  StartupHooks& start = startupHooks();
  start.startUI = startUI;
  start.showRunning = showRunning;

  JobLoopHooks& loop = jobLoopHooks();
  loop.statusPrinters = statusPrinters;
  loop.statusOnline = statusOnline;
  loop.statusPrinted = statusPrinted;
  loop.statusUnpaired = statusUnpaired;
}

}  // namespace dv
