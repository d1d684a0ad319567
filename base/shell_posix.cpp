/*
 * Answers the shell services where there is no Windows shell: opening reports failure and Edge is
 * absent, while the folders are built from HOME.
 */
#include <sys/utsname.h>

#include "base/env.h"
#include "base/shell.h"
#include "base/utf.h"

namespace dv {

long shellExecute(std::string_view, std::string_view) { return 0; }

bool openURL(std::string_view) { return false; }

std::optional<std::filesystem::path> edgeProgram() { return std::nullopt; }

std::string userHome() { return getEnv("HOME"); }

std::filesystem::path userDesktop() { return pathFromUtf8(userHome()) / "Desktop"; }
std::filesystem::path userDocuments() { return pathFromUtf8(userHome()) / "Documents"; }

std::string osVersion() {
  utsname u{};
  // The architecture is fixed text, not what uname reports.
  if (uname(&u) != 0) return "Linux amd64";
  return std::string(u.sysname) + " " + u.release + " amd64";
}

}  // namespace dv
