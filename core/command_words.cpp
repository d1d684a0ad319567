#include "core/command_words.h"

#include <algorithm>

#include "base/console.h"

namespace dv {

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

}  // namespace dv
