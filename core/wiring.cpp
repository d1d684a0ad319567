#include "core/wiring.h"

#include "core/run_single.h"
#include "server/hooks.h"
#include "update/update.h"

namespace dv {

void wireSubsystems() {
  StartupHooks& start = startupHooks();
  start.startupUpdate = startupUpdate;

  JobLoopHooks& loop = jobLoopHooks();
  loop.confirmUpdate = confirmUpdate;
  loop.startUpdateLoop = startUpdateLoop;
}

}  // namespace dv
