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
  if (backgroundMode || !noConsole()) return;
  // Its window in front is the whole answer.
  if (hooks.showRunning && hooks.showRunning({})) return;
  tellUser("Dorvanelle уже работает в фоне.", false);
}

void cmdRun(Config& cfg, Args) {
  // Typed in a command prompt: the agent runs in that console.
  if (!noConsole()) return runSingle(cfg);
  const StartupHooks& hooks = startupHooks();
  // Inherited by an agent started from here: it opens its window at start.
  setEnv("DORVANELLE_SHOW", "1");
  if (!hooks.installAutostart) return runSingle(cfg);
  auto installed = hooks.installAutostart(cfg);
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
  if (hooks.showRunning && hooks.showRunning(wait)) return;
  std::string where = cfg.token().empty()
                          ? "Dorvanelle работает в фоне и сам запускается при входе в Windows:"
                          : "Dorvanelle привязан к аккаунту и работает в фоне, сам запускается при "
                            "входе в Windows:";
  tellUser(where + " " + installed->program, false);
}

void cmdBackground(Config& cfg, Args) {
  detachConsole();
  backgroundMode = true;
  runSingle(cfg);
}

}  // namespace dv
