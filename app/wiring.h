// The one place that connects the subsystems: it fills the hooks through which
// lower layers call the ones above them (the job loop, the printing of dropped
// files, the update hand-over, the chat and notice loops), and starts the
// loops that no lower layer starts itself.
#pragma once

#include "core/config.h"

namespace dv {

// Called once by the entry, on the main thread, before the command word runs.
void wireSubsystems();

// Main thread of the agent: starts the window thread and, with the window, the
// chat and notice loops; returns at once.
void startWindow(Config& cfg);

}  // namespace dv
