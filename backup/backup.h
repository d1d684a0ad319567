// Account backup copies: the newest archive the server offers is downloaded
// into the backup folder, checked against its digest, a limited number kept,
// and the outcome reported. Never touches printing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backup/backup_state.h"
#include "base/clock.h"
#include "base/error.h"
#include "core/config.h"

namespace dv {

// The server's offer (/agent/backup).
struct backupInfo {
  bool Enabled = false;
  std::optional<bool> Ready;  // absent or null counts as true
  std::string Name;
  int64_t Size = 0;
  std::string SHA256;  // empty: no check
  std::string URL;
  int64_t Keep = 0;        // below 1 means 7
  int64_t CheckEvery = 0;  // seconds; below 300 means 3600
};
// Keys in any letter case; a key of the wrong type makes the answer unreadable.
Result<backupInfo> parseBackupInfo(std::string_view body);

// Marks a failure as not worth a quick retry; reads as its cause and unwraps to it.
extern const Error errHard;
Error hardError(const Error& cause);
bool isHardError(const Error& e);

// A failure of the backup folder itself (not created, not written, no room):
// reported at once and told to the user; errNoRoom marks a full disk.
extern const Error errFolder;
extern const Error errNoRoom;
// The window and the tray tip say that copies stopped, and where.
void tellBackupStopped(const Error& e, const std::filesystem::path& folder);

// Whether a name from the server may be used as a file name in the backup folder.
bool safeName(std::string_view name);

// Downloads, checks and renames one archive; updates `state` (the caller saves it).
Result<> takeArchive(backupState& state, const std::filesystem::path& folder,
                     const std::string& name, const backupInfo& info);
// Deletes the oldest kept archives beyond `keep` (below 1: 7); never the newest.
void prune(backupState& state, int64_t keep);
// Size of a file, -1 when it cannot be read.
int64_t fileSize(const std::filesystem::path& path);

struct BackupCheck {
  std::chrono::seconds wait{0};  // until the next check
  std::optional<Error> error;
};
// One check, under the process-wide backup mutex.
BackupCheck backupNow(Config& cfg);

// The outcome to the server, three tries 10, 20, 30 s apart; a final failure is dropped.
void backupTaken(const Config& cfg, const std::string& name, bool ok, const std::string& error,
                 Clock& clock = systemClock());
// Waits at most `limit` for the outcome reports that checks started (the
// backup word, before the process ends); false when some are still running.
bool waitBackupReports(std::chrono::milliseconds limit);

// The folder in use: the configured one, else the default.
std::filesystem::path backupFolder(const Config& cfg);
// Documents (the known folder, else home + "Documents") + "Резервная копия Тиркалона".
std::filesystem::path defaultBackupDir();
// Chooses the folder: absolute path, created, writable; stored in config.json.
Result<> setBackupDir(Config& cfg, const std::string& path);

// One turn of the backup thread: a check while the account has the "backup"
// feature ("копия: %v" logged on a failure); gives the wait before the next turn.
std::chrono::seconds backupLoopTurn(Config& cfg);
// The backup thread: 20 s after the start, then as the server advises. Only the
// first call in a process has an effect.
void startBackupLoop(Config& cfg);

}  // namespace dv
