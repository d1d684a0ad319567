// Becoming the resident agent (runSingle) and the words that lead there: run
// (the default, also a double click on the file) and background (autostart).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/commands.h"
#include "base/error.h"
#include "core/install.h"

namespace dv {

// Calls from start-up into the parts that sit above it. The composition root
// (app/wiring.cpp) sets them once, before the command word is dispatched;
// afterwards they are only read. An empty hook means the part is not there:
// start-up skips that step.
struct StartupHooks {
  // Main thread, before the instance mutex; may block for a few seconds.
  std::function<void()> stopLegacy;
  // Main thread, with the instance mutex held; may block (a hand-over check).
  std::function<void(Config&)> startupUpdate;
  // Runs on a thread of its own; may block for a few seconds (the shell's folders).
  std::function<void()> ensureShortcuts;
  // Main thread; starts the window thread and returns at once.
  std::function<void(Config&)> startUI;
  // Main thread, run word only: copies the program, registers autostart and
  // may start the installed copy; blocks until that is done.
  std::function<Result<Installed>(Config&)> installAutostart;
  // Main thread: asks the running agent to show its window; true when posted.
  // Waits up to `wait` for that window to appear (an agent just started).
  std::function<bool(std::chrono::milliseconds wait)> showRunning;
};
StartupHooks& startupHooks();

// Becomes the agent and never returns, or returns at once when one already runs.
void runSingle(Config& cfg);

void cmdRun(Config& cfg, Args args);
void cmdBackground(Config& cfg, Args args);

}  // namespace dv
