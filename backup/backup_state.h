// backup.json: which archives this agent downloaded and keeps, the download in
// progress, and how the last attempts went. Read afresh at every check and
// written back after every change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dv {

struct backupState {
  std::vector<std::string> Files;  // "files": kept archives, oldest first; null when none
  std::string Part;                // "part": the partial download in progress
  std::string Name;                // "name": the last archive taken
  int64_t Fails = 0;               // "fails": failures in a row for FailName
  std::string FailName;            // "fail_name"
  int64_t When = 0;                // "when": Unix seconds of the last outcome
  std::string Error;               // "error": the last failure, cleared on success
  bool Enabled = false;            // "enabled": what the server last said

  Result<> save() const;
  bool operator==(const backupState&) const = default;
};

std::filesystem::path backupStatePath();
// The empty record when the file is absent, unreadable or not JSON.
backupState loadBackupState();

// The file's text (two blanks per level) and its reading, apart from the disk.
std::string backupStateJson(const backupState& state);
backupState parseBackupState(std::string_view text);

}  // namespace dv
