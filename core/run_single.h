// Becoming the resident agent (runSingle) and the words that lead there: run
// (the default, also a double click on the file) and background (autostart).
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "core/commands.h"
#include "core/install.h"

namespace dv {

// Calls into parts that sit on top of start-up (installation, update
// hand-over, shortcuts, the window). Empty until the part that provides one
// sets it, before the command word is dispatched.
struct StartupHooks {
  std::function<void()> stopLegacy;
  std::function<void(Config&)> startupUpdate;
  std::function<void()> ensureShortcuts;  // run as a task of its own
  std::function<void(Config&)> startUI;
  // Installs and registers autostart; gives the installed program's path and
  // whether an agent now runs in the background (another one, or the copy just started).
  std::function<Result<Installed>()> installAutostart;
  // Asks the running agent to show its window; true when the request was posted.
  std::function<bool()> showRunning;
};
StartupHooks& startupHooks();

// Becomes the agent and never returns, or returns at once when one already runs.
void runSingle(Config& cfg);

void cmdRun(Config& cfg, Args args);
void cmdBackground(Config& cfg, Args args);

}  // namespace dv
