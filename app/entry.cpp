#include "app/commands.h"
#include "app/program_folder.h"
#include "app/wiring.h"
#include "base/console.h"
#include "base/format.h"
#include "core/config.h"
#include "core/install.h"
#include "core/log.h"
#include "drop/print_dropped.h"
#include "update/update.h"

namespace dv {

int agentMain(std::vector<std::string> args) {
  args = enterProgramFolder(std::move(args));
  // 1-2. The log (its time prefix is built in) and its file.
  setupLog();
  // 3. One-time copy of the legacy agent's settings.
  migrateSettings();
  // 4. The one configuration of this process.
  Config cfg = loadConfig();
  wireSubsystems();

  // Files on the command line are printed instead of dispatching a word; the
  // summary comes as a message box or in the agent's window.
  if (isDropArgs(args)) {
    guardDropStart();
    return dropCLI(cfg, args);
  }

  std::string word = args.empty() ? std::string("run") : args[0];
  Args rest = args.empty() ? Args() : Args(args).subspan(1);
  for (const Command& c : commandTable()) {
    if (c.word == word && c.action) {
      c.action(cfg, rest);
      return 0;
    }
  }
  fatalf("неизвестная команда %q. Список команд: Dorvanelle.exe help", word);
}

}  // namespace dv
