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

// The copy started by the installer needs a moment for its window, more while
// an antivirus looks at the new program file.
constexpr auto kNewWindowWait = std::chrono::seconds(20);

// A process without a console tells the user in a message box, and the log keeps it.
void tellUser(const std::string& text, bool warning) {
  logf("сообщение человеку: %s", text);
  messageBox(text, warning);
}

}  // namespace

void runSingle(Config& cfg, bool background) {
  repairInstall();
  // May block for a few seconds.
  stopLegacy();
  if (acquireInstance()) {
    // May block (a hand-over check).
    startupUpdate(cfg);
    // May take a few seconds (the shell's folders).
    std::thread([] { ensureShortcuts(); }).detach();
    startWindow(cfg);
    run(cfg);
  }
  logf("помощник уже работает, второй не нужен");
  if (background || !noConsole()) return;
  // Its window in front is the whole answer.
  if (showRunning()) return;
  tellUser("Dorvanelle уже работает в фоне.", false);
}

void cmdRun(Config& cfg, Args) {
  // Typed in a command prompt: the agent runs in that console. A shortcut
  // that starts the guard of an update starts the agent, never an installation.
  if (!noConsole() || runsAsGuard()) return runSingle(cfg);
  // Inherited by an agent started from here: it opens its window at start.
  setEnv("DORVANELLE_SHOW", "1");
  auto installed = installAutostart();
  if (!installed) {
    // This process goes on as the agent: the box must not hold it up.
    std::string text = "Автозапуск не поставлен: " + installed.error().message();
    logf("сообщение человеку: %s", text);
    std::thread([text] { messageBox(text, true); }).detach();
    return runSingle(cfg);
  }
  if (!installed->launchedInBackground) return runSingle(cfg);
  auto wait =
      installed->started ? std::chrono::milliseconds(kNewWindowWait) : std::chrono::milliseconds(0);
  if (showRunning(wait)) return;
  std::string where = cfg.token().empty()
                          ? "Dorvanelle работает в фоне и сам запускается при входе в Windows:"
                          : "Dorvanelle привязан к аккаунту и работает в фоне, сам запускается при "
                            "входе в Windows:";
  tellUser(where + " " + installed->program, false);
}

void cmdBackground(Config& cfg, Args) {
  detachConsole();
  runSingle(cfg, true);
}

}  // namespace dv
