#include "app/commands.h"

#include <algorithm>

#include "app/run_single.h"
#include "backup/commands.h"
#include "base/console.h"
#include "base/files.h"
#include "base/utf.h"
#include "build_settings.h"
#include "core/commands.h"
#include "core/log.h"
#include "printers/commands.h"
#include "server/commands.h"
#include "update/commands.h"

namespace dv {

namespace {

void cmdVersion(Config&, Args) { printLine({build::kVersion}); }

}  // namespace

const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = {
      {"run", cmdRun},
      {"background", cmdBackground},
      {"pair", cmdPair},
      {"test", cmdTest},
      {"version", cmdVersion},
      {"list", cmdList},
      {"backup", cmdBackup},
      {"backup-dir", cmdBackupDir},
      {"autostart", cmdAutostart},
      {"uninstall", cmdUninstall},
      {"update", cmdUpdate},
      {"setup", nullptr},
      {"loginitem", nullptr},
  };
  return table;
}

bool isCommandWord(std::string_view word) {
  const auto& table = commandTable();
  return std::any_of(table.begin(), table.end(), [&](const Command& c) { return c.word == word; });
}

bool isDropArgs(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  const std::string& first = args[0];
  if (isCommandWord(first) || first.starts_with("-")) return false;
  return fileExists(pathFromUtf8(first));
}

void pressEnter() {
  writeStdout("Нажмите Enter, чтобы закрыть окно.\n");
  (void)readStdinLine();
}

}  // namespace dv
