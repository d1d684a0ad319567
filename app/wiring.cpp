#include "app/wiring.h"

#include "app/run_single.h"
#include "backup/backup.h"
#include "core/install.h"
#include "server/hooks.h"
#include "ui/status.h"
#include "ui/window.h"
#include "update/update.h"

namespace dv {

void wireSubsystems() {
  StartupHooks& startup = startupHooks();
  startup.stopLegacy = [] { stopLegacy(); };
  startup.installAutostart = [](Config&) { return installAutostart(); };
  startup.ensureShortcuts = [] { ensureShortcuts(); };
  startup.startupUpdate = [](Config& cfg) { startupUpdate(cfg); };
  startup.startUI = startUI;
  startup.showRunning = [](std::chrono::milliseconds wait) { return showRunning(wait); };

  JobLoopHooks& jobs = jobLoopHooks();
  jobs.startBackupLoop = [](Config& cfg) { startBackupLoop(cfg); };
  jobs.startUpdateLoop = [](Config& cfg) { startUpdateLoop(cfg); };
  jobs.confirmUpdate = [](Config& cfg) { confirmUpdate(cfg); };
  jobs.statusPrinters = statusPrinters;
  jobs.statusOnline = statusOnline;
  jobs.statusPrinted = statusPrinted;
  jobs.statusUnpaired = statusUnpaired;
  // Each subsystem above the job loop adds its lines here.
}

}  // namespace dv
