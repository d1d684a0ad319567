#include "app/commands.h"

#include "app/run_single.h"
#include "backup/commands.h"
#include "base/console.h"
#include "build_settings.h"
#include "core/install.h"
#include "core/log.h"
#include "printers/list_command.h"
#include "server/commands.h"
#include "update/commands.h"

namespace dv {

bool backgroundMode = false;

namespace {

void cmdVersion(Config&, Args) { printLine({build::kVersion}); }

}  // namespace

// Words that are in the set but have no action here (setup, loginitem) fall
// through to the unknown-word answer, as does any word without a row.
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
  };
  return table;
}

}  // namespace dv
