/*
 * Keeps one table of command words, which start-up, the help text and file detection all read.
 * agentMain first asks isDropArgs whether the arguments are files to print; if not, it walks the
 * table and runs the first row whose word matches and whose action is not null. The help text is
 * built from the same rows, so a new row with a description is listed without further changes.
 */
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

void cmdHelp(Config&, Args) {
  std::string text = std::string("Dorvanelle ") + build::kVersion +
                     " печатает этикетки. Команды (Dorvanelle.exe СЛОВО):\n";
  text += "  (без слова)                 поставить, включить автозапуск и открыть окно\n";
  text += "  ФАЙЛ …                      напечатать файлы на принтере для перетаскивания\n";
  for (const Command& c : commandTable()) {
    // Skips the other spellings of help, and setup and loginitem, which have no description.
    if (c.what.empty()) continue;
    std::string head = std::string(c.word);
    if (!c.usage.empty()) head += " " + std::string(c.usage);
    // Padded by letters, not bytes: the Cyrillic arguments take two bytes each.
    size_t letters = 0;
    // Counts the bytes that do not continue a UTF-8 character: "pair КОД" is 11 bytes but 8
    // letters, so 20 spaces follow it.
    for (unsigned char ch : head) letters += (ch & 0xC0) != 0x80;
    // The test comes before the subtraction because size_t would wrap for a head longer than 28
    // letters; such a head gets one space.
    text += "  " + head + std::string(letters < 28 ? 28 - letters : 1, ' ') + std::string(c.what) +
            "\n";
  }
  // A window program: cmd.exe does not wait for it.
  text +=
      "\nВ командной строке ответ приходит уже после приглашения, а %ERRORLEVEL% остаётся 0 "
      "и после ошибки.\nЧтобы дождаться ответа и кода возврата: start /wait Dorvanelle.exe "
      "СЛОВО\n";
  // Nowhere to print (a shortcut with the word): a message box instead.
  if (noConsole())
    messageBox(text, false);
  else
    writeStdout(text);
}

}  // namespace

const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = {
      {"run", cmdRun, "", "то же, что без слова"},
      {"background", cmdBackground, "", "работать в фоне (так он запускается при входе в Windows)"},
      {"pair", cmdPair, "КОД", "привязать к аккаунту по коду из веб-приложения"},
      {"test", cmdTest, "ID [ШxВ]", "пробная этикетка (ID — из list, размер в мм)"},
      {"version", cmdVersion, "", "версия программы"},
      {"list", cmdList, "", "принтеры, которые видит Dorvanelle"},
      {"backup", cmdBackup, "", "скачать свежую резервную копию аккаунта сейчас"},
      {"backup-dir", cmdBackupDir, "[ПАПКА]", "показать или задать папку резервных копий"},
      {"autostart", cmdAutostart, "", "поставить программу и автозапуск"},
      {"uninstall", cmdUninstall, "", "снять автозапуск и ярлыки"},
      {"update", cmdUpdate, "", "поискать новую версию сейчас"},
      {"help", cmdHelp, "", "этот список"},
      {"-h", cmdHelp},
      {"--help", cmdHelp},
      {"/?", cmdHelp},
      {"setup", nullptr},
      {"loginitem", nullptr},
  };
  return table;
}

bool isCommandWord(std::string_view word) {
  const auto& table = commandTable();
  // The match is exact, letter case included, and rows with a null action count too.
  return std::any_of(table.begin(), table.end(), [&](const Command& c) { return c.word == word; });
}

bool isDropArgs(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  const std::string& first = args[0];
  // The word test comes before the disk is looked at, so a file called "list" in the folder cannot
  // turn that command into a print.
  if (isCommandWord(first) || first.starts_with("-")) return false;
  return fileExists(pathFromUtf8(first));
}

}  // namespace dv
