// What installation needs from the system, one implementation per system: the
// autostart values (the HKCU Run key on Windows, XDG autostart entries on
// Linux), this program's path, path comparison, a rename that never replaces,
// and the system program it runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace dv::install {

// Run key operations; each opens the key for the call. Opening fails with an error.
Result<bool> runValueExists(const std::string& name);
Result<> setRunValue(const std::string& name, const std::string& data);
// The value's data; none when there is no such value (or no key).
Result<std::optional<std::string>> readRunValue(const std::string& name);
// False when there was no such value.
Result<bool> deleteRunValue(const std::string& name);

Result<std::filesystem::path> ownProgram();
// The same file name once made absolute and cleaned (letter case ignored on Windows).
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);
// Renames `from` to `to` only when `to` does not exist.
Result<> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Ends every legacy agent process but this one; the result is of no interest.
void killLegacy();

}  // namespace dv::install
