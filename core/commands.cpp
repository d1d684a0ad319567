#include "core/commands.h"

#include <algorithm>

#include "base/console.h"
#include "build_settings.h"
#include "core/log.h"
#include "core/run_single.h"
#include "printers/list_command.h"
#include "server/commands.h"
#include "update/commands.h"

namespace dv {

bool backgroundMode = false;
bool launchedInBackground = false;

const std::vector<std::string_view>& commandWords() {
  static const std::vector<std::string_view> words = {
      "run",    "list",   "pair",       "test",      "setup",     "background", "version",
      "update", "backup", "backup-dir", "autostart", "uninstall", "loginitem"};
  return words;
}

bool isCommandWord(std::string_view word) {
  const auto& w = commandWords();
  return std::find(w.begin(), w.end(), word) != w.end();
}

void pressEnter() {
  writeStdout("Нажмите Enter, чтобы закрыть окно.\n");
  (void)readStdinLine();
}

namespace {

void cmdVersion(Config&, Args) { printLine({build::kVersion}); }

}  // namespace

// Words that are in the set but have no action here (setup, loginitem) fall
// through to the unknown-word answer, as does any word without a row.
const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = {
      {"run", cmdRun},       {"background", cmdBackground}, {"pair", cmdPair},
      {"test", cmdTest},     {"version", cmdVersion},       {"list", cmdList},
      {"update", cmdUpdate},
  };
  return table;
}

}  // namespace dv
