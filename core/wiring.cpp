#include "core/wiring.h"

#include "backup/backup.h"
#include "core/install.h"
#include "core/run_single.h"
#include "server/hooks.h"

namespace dv {

void wireSubsystems() {
  StartupHooks& startup = startupHooks();
  startup.stopLegacy = [] { stopLegacy(); };
  startup.installAutostart = [](Config&) { return installAutostart(); };
  startup.ensureShortcuts = [] { ensureShortcuts(); };
  JobLoopHooks& jobs = jobLoopHooks();
  jobs.startBackupLoop = [](Config& cfg) { startBackupLoop(cfg); };
  // Each subsystem above the job loop adds its lines here.
}

}  // namespace dv
