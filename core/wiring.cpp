#include "core/wiring.h"

#include "backup/backup.h"
#include "core/run_single.h"
#include "server/hooks.h"
#include "ui/status.h"
#include "ui/window.h"

namespace dv {

void wireSubsystems() {
  StartupHooks& startup = startupHooks();
  startup.startUI = startUI;
  startup.showRunning = showRunning;

  JobLoopHooks& jobs = jobLoopHooks();
  jobs.startBackupLoop = [](Config& cfg) { startBackupLoop(cfg); };
  jobs.statusPrinters = statusPrinters;
  jobs.statusOnline = statusOnline;
  jobs.statusPrinted = statusPrinted;
  jobs.statusUnpaired = statusUnpaired;
  // Each subsystem above the job loop adds its lines here.
}

}  // namespace dv
