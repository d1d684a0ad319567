#include "app/program_folder.h"

#include <filesystem>

#include "app/commands.h"
#include "base/utf.h"
#include "core/install_system.h"

namespace dv {

std::vector<std::string> enterProgramFolder(std::vector<std::string> args) {
  auto program = install::ownProgram();
  if (!program) return args;
  std::error_code ec;
  // The folder of backup-dir may not exist yet: it is still meant where it was typed.
  const bool folderWord = !args.empty() && args[0] == "backup-dir";
  for (size_t i = 0; i < args.size(); ++i) {
    std::string& a = args[i];
    std::filesystem::path p = pathFromUtf8(a);
    if (a.empty() || a.starts_with("-") || (i == 0 && isCommandWord(a)) || p.is_absolute())
      continue;
    if (!(folderWord && i == 1) && !std::filesystem::exists(p, ec)) continue;
    auto full = std::filesystem::absolute(p, ec);
    if (!ec) a = pathToUtf8(full);
  }
  std::filesystem::current_path(program->parent_path(), ec);
  return args;
}

}  // namespace dv
