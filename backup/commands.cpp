#include "backup/commands.h"

#include "backup/backup.h"
#include "base/console.h"
#include "base/utf.h"
#include "core/log.h"

namespace dv {

void cmdBackup(Config& cfg, Args) {
  // Without a pairing the server would only answer that it does not know us.
  if (cfg.token().empty())
    fatalf("копия: помощник не привязан к аккаунту — сначала Dorvanelle pair КОД");
  BackupCheck check = backupNow(cfg);
  // The outcome report runs beside the check; give it the time of one try.
  waitBackupReports(std::chrono::seconds(35));
  if (check.error) fatalf("копия: %v", *check.error);
  backupState state = loadBackupState();
  if (!state.Enabled) {
    printLine({"Копия на этот компьютер в «Резервной копии» не включена."});
  } else if (!state.Name.empty()) {
    // The file really written: "Отчёт (2).xlsx" when the user's own file had the name.
    std::string written =
        state.Files.empty() ? state.Name : pathToUtf8(pathFromUtf8(state.Files.back()).filename());
    printLine({"Последняя копия:", written, "в папке", pathToUtf8(backupFolder(cfg))});
  }
}

void cmdBackupDir(Config& cfg, Args args) {
  if (!args.empty()) {
    if (auto r = setBackupDir(cfg, args[0]); !r) fatalf("папка не подходит: %v", r.error());
  }
  printLine({"Резервные копии кладутся в", pathToUtf8(backupFolder(cfg))});
}

}  // namespace dv
