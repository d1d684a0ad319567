// Installation without an installer: the program copies itself into the
// per-user install folder, starts at every sign-in through the Run value
// "Dorvanelle", places a desktop shortcut and a Send To entry through
// PowerShell, and takes over from the legacy agent (its Run value, its program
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
};

// Copies this program to the install folder (unless it is that copy or an agent
// runs), rewrites the Run value and starts the copy in the background.
Result<Installed> installAutostart();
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

// PowerShell's output with every run of white space made one blank, and its error.
struct PSResult {
  std::string output;
  std::optional<Error> error;
};
using PSRunner = std::function<PSResult(const std::string& script, std::chrono::milliseconds)>;

// Runs a script by the system's powershell.exe, hidden, both streams collected.
PSResult runPS(const std::string& script, std::chrono::milliseconds limit);
// The same with another program in place of powershell.exe.
PSResult runPSWith(const std::string& program, const std::string& script,
                   std::chrono::milliseconds limit);

// Makes the shortcuts once per data folder (shortcuts.json marks it); called on a
// task of its own. Off when FERROWICK_NO_SHORTCUTS is "1".
void ensureShortcuts();
void ensureShortcuts(const PSRunner& run);
// Deletes the shortcuts that still point to the installed program, and the marker.
void removeShortcuts();
void removeShortcuts(const PSRunner& run);

std::string shortcutScript(const std::string& exe);
std::string unshortcutScript(const std::string& exe);
// A PowerShell literal: every character PowerShell reads as a single quote doubled.
std::string psQuote(std::string_view text);
// UTF-16LE then Base64, for -EncodedCommand.
std::string encodePS(std::string_view script);
std::string collapseSpace(std::string_view text);
std::filesystem::path shortcutsMarker();
std::filesystem::path installedProgram();
// The Run value's data: the quoted path and the background word.
std::string autostartValue(const std::string& exe);

}  // namespace dv
