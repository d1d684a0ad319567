// Becoming the resident agent (runSingle) and the words that lead there: run
// (the default, also a double click on the file) and background (autostart).
#pragma once

#include "app/commands.h"
#include "core/config.h"

namespace dv {

// Becomes the agent and never returns, or returns at once when one already runs;
// `background` (the background word) says nothing on the console then.
void runSingle(Config& cfg, bool background = false);

void cmdRun(Config& cfg, Args args);
void cmdBackground(Config& cfg, Args args);

}  // namespace dv
