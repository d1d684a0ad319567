// The one place that connects the subsystems: it fills the hooks through which
// lower layers call the ones above them (start-up, the job loop, the window).
#pragma once

namespace dv {

// Called once by the entry, on the main thread, before the command word runs.
void wireSubsystems();

}  // namespace dv
