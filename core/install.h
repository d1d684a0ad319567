// Installation without an installer: the program copies itself into the
// per-user install folder, starts at every sign-in through the Run value
// "Dorvanelle", places a desktop shortcut and a Send To entry (core/shortcuts.h),
// and takes over from the legacy agent (its Run value, its program
// file and, once, its pairing and print journal).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/config.h"

namespace dv {

// What the installation reports back to the run word.
struct Installed {
  std::string program;  // the installed program file
  // Another agent already runs, or the installed copy was just started in the background.
  bool launchedInBackground = false;
  bool started = false;  // the installed copy was started just now
};

// Copies this program to the install folder (unless it is that copy or an agent
// runs), rewrites the Run value and starts the copy in the background.
Result<Installed> installAutostart();
// Puts `program` (the bytes of a program file) in place as `target`, through
// a fresh file of a name of its own. Used by installAutostart.
Result<> installCopy(std::string_view program, const std::filesystem::path& target);
// At every agent start: what a kill in the middle of installCopy left is set
// right (the program file back, the Run value on it), leftovers removed.
void repairInstall();
// Deletes the Run values of this agent and of the legacy one; the files stay.
Result<> removeAutostart();
// Removes the legacy agent's Run value, ends it and deletes its program file;
// every failure is ignored. `pause` is the wait between deletion tries.
void stopLegacy(std::chrono::milliseconds pause = std::chrono::milliseconds(300));

// One-time copy of the legacy agent's settings into the data folder.
void migrateSettings();
// True when it copied. config.json comes last and never replaces an existing one,
// so a migration that stopped half-way is done again at the next start.
bool migrateFrom(const std::filesystem::path& from, const std::filesystem::path& to);
Result<> copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

// What became of the shortcuts, in words: "created Desktop exists SendTo",
// "nofolder Desktop …", "removed Desktop kept SendTo"; and the error that stopped it.
struct ShortcutResult {
  std::string output;
  std::optional<Error> error;
};
using ShortcutAction = std::function<ShortcutResult(const std::string& exe)>;

// The desktop shortcut and the Send To entry for `exe`, made in-process; an
// existing file of either name stays as it is. Stops at the first error.
ShortcutResult placeShortcuts(const std::string& exe);
// Deletes those of the two that still point to `exe`.
ShortcutResult unplaceShortcuts(const std::string& exe);

// Points the desktop shortcut and the Send To entry at `to` where they start
// `from`; others are the user's and stay. Failures are logged.
void pointShortcuts(const std::filesystem::path& from, const std::filesystem::path& to);
// One shortcut: true when it started `from` and now starts `to`.
Result<bool> retargetShortcut(const std::filesystem::path& file, const std::filesystem::path& from,
                              const std::filesystem::path& to);

// Makes the shortcuts once per data folder (shortcuts.json marks it); called on a
// task of its own. Off when FERROWICK_NO_SHORTCUTS is "1".
void ensureShortcuts();
void ensureShortcuts(const ShortcutAction& place);
// Deletes the shortcuts that still point to the installed program, and the marker.
void removeShortcuts();
void removeShortcuts(const ShortcutAction& remove);

std::filesystem::path shortcutsMarker();
std::filesystem::path installedProgram();
// The Run value's data: the quoted path and the background word.
std::string autostartValue(const std::string& exe);
// The program the Run value "Dorvanelle" starts; none when it is not set.
std::optional<std::filesystem::path> autostartProgram();
// Points the Run value "Dorvanelle" at `exe` with the background word.
Result<> setAutostartProgram(const std::filesystem::path& exe);

}  // namespace dv
