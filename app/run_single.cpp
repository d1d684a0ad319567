#include "app/run_single.h"

#include <thread>

#include "app/wiring.h"
#include "base/console.h"
#include "base/env.h"
#include "build_settings.h"
#include "core/install.h"
#include "core/instance.h"
#include "core/log.h"
#include "server/job_loop.h"
#include "ui/window.h"
#include "update/update.h"

namespace dv {

namespace {

// The console's last line: the running agent's window came up, or the user
// closes the console after Enter.
void closingWords(std::string_view windowShown, std::string_view otherwise) {
  if (showRunning()) return printLine({windowShown});
  printLine({otherwise});
  pressEnter();
}

}  // namespace

void runSingle(Config& cfg, bool background) {
  // May block for a few seconds.
  stopLegacy();
  if (acquireInstance()) {
    // May block (a hand-over check).
    startupUpdate(cfg);
    // May take a minute (PowerShell).
    std::thread([] { ensureShortcuts(); }).detach();
    startWindow(cfg);
    run(cfg);
  }
  logf("помощник уже работает, второй не нужен");
  if (background || !ownConsole()) return;
  closingWords("Dorvanelle уже работает, его окно открыто. Это окно можно закрыть.",
               "Dorvanelle уже работает в фоне. Это окно можно закрыть.");
}

void cmdRun(Config& cfg, Args) {
  // Inside a command prompt: the agent runs in that console.
  if (!ownConsole()) return runSingle(cfg);
  printLine({"Dorvanelle", build::kVersion});
  // Inherited by an agent started from here: it opens its window at start.
  setEnv("DORVANELLE_SHOW", "1");
  auto installed = installAutostart();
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
  closingWords("Окно Dorvanelle открыто. Это окно можно закрыть.", "Это окно можно закрыть.");
}

void cmdBackground(Config& cfg, Args) {
  detachConsole();
  runSingle(cfg, true);
}

}  // namespace dv
