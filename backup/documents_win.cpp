/*
 * Asks the shell for the known folder and falls back to a path under USERPROFILE.
 */
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "backup/documents.h"
#include "base/env.h"
#include "base/utf.h"

namespace dv {

std::filesystem::path documentsFolder() {
  PWSTR found = nullptr;
  std::filesystem::path dir;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &found)) && found && *found)
    dir = std::filesystem::path(found);
  // Needed after a failed call too; a null pointer is allowed.
  CoTaskMemFree(found);
  if (!dir.empty()) return dir;
  return pathFromUtf8(getEnv("USERPROFILE")) / "Documents";
}

}  // namespace dv
