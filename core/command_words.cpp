#include "core/command_words.h"

#include <algorithm>

namespace dv {

const std::vector<std::string_view>& commandWords() {
  static const std::vector<std::string_view> words = {
      "run",    "list",   "pair",       "test",      "setup",     "background", "version",
      "update", "backup", "backup-dir", "autostart", "uninstall", "loginitem",  "help"};
  return words;
}

bool isCommandWord(std::string_view word) {
  const auto& w = commandWords();
  return std::find(w.begin(), w.end(), word) != w.end();
}

}  // namespace dv
