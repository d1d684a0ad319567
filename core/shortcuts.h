// Shell shortcuts (.lnk files) made and read in-process: IShellLinkW and
// IPersistFile on Windows, with the folders from SHGetKnownFolderPath. No
// script and no other program is involved, so a Cyrillic path stays whole.
// The Linux build has no such folders and makes none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace dv::install {

// What a shortcut holds.
struct ShortcutLink {
  std::filesystem::path target;
  std::filesystem::path workDir;
  std::filesystem::path iconFile;
  int iconIndex = 0;
  int showCmd = 1;  // 1 normal, 7 minimised
  std::string description;
};

// "Desktop" or "SendTo": the user's folder; nullopt when the system has none.
std::optional<std::filesystem::path> knownFolder(std::string_view which);

// Writes the shortcut under a temporary name in the same folder and renames
// it to `file` only when no file of that name exists: false (and nothing
// changed) when one does.
Result<bool> makeShortcut(const std::filesystem::path& file, const ShortcutLink& link);
Result<ShortcutLink> readShortcut(const std::filesystem::path& file);

}  // namespace dv::install
