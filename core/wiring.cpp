#include "core/wiring.h"

#include "core/run_single.h"
#include "server/hooks.h"

namespace dv {

void wireSubsystems() {
  [[maybe_unused]] StartupHooks& startup = startupHooks();
  [[maybe_unused]] JobLoopHooks& jobs = jobLoopHooks();
  // Each subsystem above the job loop adds its lines here.
}

}  // namespace dv
