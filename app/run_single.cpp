#include "app/run_single.h"

#include <thread>

#include "base/console.h"
#include "base/env.h"
#include "build_settings.h"
#include "core/instance.h"
#include "core/log.h"
#include "server/job_loop.h"

namespace dv {

StartupHooks& startupHooks() {
  static StartupHooks hooks;
  return hooks;
}

void runSingle(Config& cfg) {
  const StartupHooks& hooks = startupHooks();
  if (hooks.stopLegacy) hooks.stopLegacy();
  if (acquireInstance()) {
    if (hooks.startupUpdate) hooks.startupUpdate(cfg);
    if (hooks.ensureShortcuts) std::thread(hooks.ensureShortcuts).detach();
    if (hooks.startUI) hooks.startUI(cfg);
    run(cfg);
  }
  logf("помощник уже работает, второй не нужен");
  if (backgroundMode || !ownConsole()) return;
  if (hooks.showRunning && hooks.showRunning()) {
    printLine({"Dorvanelle уже работает, его окно открыто. Это окно можно закрыть."});
  } else {
    printLine({"Dorvanelle уже работает в фоне. Это окно можно закрыть."});
    pressEnter();
  }
}

void cmdRun(Config& cfg, Args) {
  // Inside a command prompt: the agent runs in that console.
  if (!ownConsole()) return runSingle(cfg);
  const StartupHooks& hooks = startupHooks();
  printLine({"Dorvanelle", build::kVersion});
  // Inherited by an agent started from here: it opens its window at start.
  setEnv("DORVANELLE_SHOW", "1");
  if (!hooks.installAutostart) return runSingle(cfg);
  auto installed = hooks.installAutostart(cfg);
  if (!installed) {
    printLine({"Автозапуск не поставлен:", installed.error().message()});
    return runSingle(cfg);
  }
  if (!installed->launchedInBackground) return runSingle(cfg);
  if (!cfg.token().empty())
    printLine(
        {"Dorvanelle привязан к аккаунту и работает в фоне, сам запускается при входе в Windows:",
         installed->program});
  else
    printLine(
        {"Dorvanelle работает в фоне и сам запускается при входе в Windows:", installed->program});
  if (hooks.showRunning && hooks.showRunning()) {
    printLine({"Окно Dorvanelle открыто. Это окно можно закрыть."});
  } else {
    printLine({"Это окно можно закрыть."});
    pressEnter();
  }
}

void cmdBackground(Config& cfg, Args) {
  detachConsole();
  backgroundMode = true;
  runSingle(cfg);
}

}  // namespace dv
