// The composition root: connects the hooks of the lower parts (start-up, the
// job loop) to the parts above them (the window, the status lines).
#pragma once

namespace dv {

// Called once at the start of agentMain, before any other thread runs.
void wireAgent();

}  // namespace dv
