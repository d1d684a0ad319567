// The composition root: the one place that connects the subsystems' hooks.
#pragma once

namespace dv {

// Sets every hook before a command word runs.
void wireSubsystems();

}  // namespace dv
