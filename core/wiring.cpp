#include "core/wiring.h"

#include "backup/backup.h"
#include "core/run_single.h"
#include "server/hooks.h"

namespace dv {

void wireSubsystems() {
  [[maybe_unused]] StartupHooks& startup = startupHooks();
  JobLoopHooks& jobs = jobLoopHooks();
  jobs.startBackupLoop = [](Config& cfg) { startBackupLoop(cfg); };
  // Each subsystem above the job loop adds its lines here.
}

}  // namespace dv
