// Self-update: the periodic check for a newer signed release, its download,
// the swap of the program files, the hand-over to the new version and the
// rollback when it does not come online.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/process.h"  // Child: the started new version
#include "core/config.h"
#include "release/manifest.h"
#include "update/state.h"

namespace dv {

using Env = std::vector<std::pair<std::string, std::string>>;

// What the update takes from the process and the system. Tests replace parts
// of it before they call in; the agent uses it as it is.
struct UpdateWorld {
  // A sleep of the computer does not count against the hand-over's minutes.
  Clock* clock = &awakeClock();
  // Starts `exe` with the argument "background", detached, with `env` added.
  std::function<Result<std::unique_ptr<Child>>(const std::string& exe, const Env& env)> start;
  std::function<void(int status)> exit;                // ends this process
  std::function<std::filesystem::path()> programFile;  // the running program's file
  // What the Run value "Dorvanelle" starts, and pointing it elsewhere.
  std::function<std::optional<std::filesystem::path>()> autostart;
  std::function<Result<>(const std::filesystem::path&)> setAutostart;
  // Points the user's shortcuts that start `from` at `to` instead.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>
      pointShortcuts;
  std::chrono::milliseconds handoffLimit = std::chrono::minutes(5);
  std::chrono::milliseconds watchEvery = std::chrono::seconds(2);
  std::chrono::milliseconds selfWatch = std::chrono::minutes(5);
  std::chrono::milliseconds retryPause = std::chrono::milliseconds(500);
  std::chrono::milliseconds firstCheck = std::chrono::seconds(60);
  std::optional<release::PublicKey> key;  // updatePub()
  std::string version;                    // the running version (the build's)
  std::string platform;                   // "windows-amd64"
};
UpdateWorld& updateWorld();
// The executable of this process as the system names it.
std::filesystem::path runningProgramFile();
// Starts `exe` with the argument "background", detached from any console and
// without a window, with this process's environment plus `env`.
Result<std::unique_ptr<Child>> startBackground(const std::string& exe, const Env& env);

// The update loop, once per process: first check after a minute, then every
// 4 hours plus up to 30 minutes at random.
void startUpdateLoop(Config& cfg);
// One check; `manual` for the update command (prints its answer). Another
// check in progress makes this one return at once.
Result<> checkUpdate(Config& cfg, bool manual);

// Downloads the manifest's file into the update folder and checks its digest.
Result<std::filesystem::path> downloadUpdate(const Config& cfg, const release::Manifest& m);
// Tells the server how an update went; three tries. The async form returns at once.
void reportUpdate(const Config& cfg, const std::string& from, const std::string& to,
                  const std::string& status, const std::string& error);
void reportUpdateAsync(const Config& cfg, const std::string& from, const std::string& to,
                       const std::string& status, const std::string& error);
// Waits at most `limit` for the reports started by reportUpdateAsync (before the
// process ends); false when some still run.
bool waitUpdateReports(std::chrono::milliseconds limit);

// Installation in the old process, with the update lock held.
Result<> installUpdate(Config& cfg, const std::filesystem::path& file, const release::Manifest& m);
Result<Pending> swapIn(const std::filesystem::path& file, const release::Manifest& m);
Result<> copyInto(const std::filesystem::path& source, const std::filesystem::path& target,
                  int perm);
Result<> replaceFile(const std::filesystem::path& next, const std::filesystem::path& cur,
                     const std::filesystem::path& old);
// The record of a swap of `cur` to the manifest's version, made now.
Pending pendingFor(const std::filesystem::path& cur, const release::Manifest& m);

// The previous version's second name beside the program ("Dorvanelle-previous.exe"),
// which the Run value starts until the new version confirms; and back from it.
std::filesystem::path guardFile(const std::filesystem::path& cur);
std::optional<std::filesystem::path> guardedProgram(const std::filesystem::path& self);
// Makes the guard file (a copy of `cur`) and points at it what started `cur`:
// the Run value when it did, and the desktop and Send To shortcuts. Whichever
// way the user starts the program next, a working version runs first.
Result<> placeGuard(const std::filesystem::path& cur);
// Points the Run value and the shortcuts back at `cur` and deletes the guard
// file, once `cur` exists.
void dropGuard(const std::filesystem::path& cur);
// True when this process runs from a guard file.
bool runsAsGuard();
// A start that prints files and ends: from a guard, with an update still
// unconfirmed and no agent running, the guard is started as the agent too,
// so that the update is watched and taken back if it must be.
void guardDropStart();
// A program file missing after a cut-short rename comes back from ".old", ".bad" or ".new".
void repairProgramFile(const std::filesystem::path& cur);

// Returns only when the new version failed and the old one is back.
Result<> handoff(Config& cfg, const Pending& p);
Error rollback(Config& cfg, const Pending& p, const Error& cause);
Result<> restore(const Pending& p);
// Tells the user that the update to p.To was taken back (`back`: the previous
// file is the program file again) or could not be.
void tellRolledBack(const Pending& p, bool back);
// restore, and failing that the guard's copy put in its place.
Result<> putPreviousBack(const Pending& p);

// In the single agent, before the window and the job loop start.
void startupUpdate(Config& cfg);
void selfRollback(Config& cfg, const Pending& p, const Error& cause);
// After each successful poll; acts once per process.
void confirmUpdate(Config& cfg);
void cleanupAfterUpdate(const Pending& p);
// Lets a test call confirmUpdate again as a fresh process would.
void resetConfirmForTesting();

}  // namespace dv
