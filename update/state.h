// The update's files in the data folder: the update folder with downloads,
// update-pending.json (an installed but not yet confirmed update) and
// update-failed.json (when each version last failed to install).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/timefmt.h"  // unixNow: the times of the update files

namespace dv {

struct Pending {
  std::string From;  // the version that ran before the update
  std::string To;    // the version installed
  std::string Cur;   // the program file, now holding To
  std::string Prev;  // Cur + ".old", holding From
  std::string Exe;   // the file to start (Cur)
  std::string Kind = "exe";
  int64_t At = 0;  // Unix seconds of the swap
  int Tries = 0;   // starts of To without a confirmation
};

std::filesystem::path updateDir();
std::filesystem::path pendingPath();
std::filesystem::path failedPath();

// None when the file is missing, unreadable, not JSON or names no version.
std::optional<Pending> readPending();
Result<> writePending(const Pending& p);
std::string pendingJson(const Pending& p);

// Notes that `version` failed to install now; entries are never removed.
Result<> markFailed(const std::string& version);
// True when `version` failed less than 24 hours ago.
bool recentlyFailed(const std::string& version);

}  // namespace dv
