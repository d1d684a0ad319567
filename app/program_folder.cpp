/*
 * Resolves relative file arguments against the folder the program was started from, then switches
 * to the program's own folder.
 */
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
  for (size_t i = 0; i < args.size(); ++i) {
    std::string& a = args[i];
    std::filesystem::path p = pathFromUtf8(a);
    if (a.empty() || a.starts_with("-") || (i == 0 && isCommandWord(a)) || p.is_absolute() ||
        !std::filesystem::exists(p, ec))
      continue;
    auto full = std::filesystem::absolute(p, ec);
    if (!ec) a = pathToUtf8(full);
  }
  // Must follow the loop: exists and absolute resolve relative paths against the current folder,
  // which changes here.
  std::filesystem::current_path(program->parent_path(), ec);
  return args;
}

}  // namespace dv
