// The one log of the process: each line is the local date and time, a blank and
// the message. Lines go to agent.log (once setupLog has opened it) and then to
// standard error. A call writes one whole line, whatever the threads or
// processes writing beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace dv {

// Opens agent.log in the data folder for appending; on failure the log stays on
// standard error.
void setupLog();

// agent.log, and the previous one: past kLogRollBytes agent.log becomes
// agent.old.log (replacing the one before) and a new agent.log begins, so a
// server that makes the agent log endlessly cannot fill the disk.
std::filesystem::path logPath();
std::filesystem::path oldLogPath();
inline constexpr uint64_t kLogRollBytes = 4ull << 20;
// A longer message is cut (and marked so): one line never carries megabytes
// of a server's text.
inline constexpr size_t kMaxLogLine = 4096;

// Control characters in a message (which often carries outside text: a
// server's answer, a file name) are written escaped — "\n", "\r", "\x1b",
// "\u0085" — so that one call stays one line and no text forges a line of its
// own. One line break at the end is dropped.
void logLine(std::string_view message);
// The message as logLine writes it, without the time.
std::string logText(std::string_view message);
[[noreturn]] void fatalLine(std::string_view message);

template <class... Args>
void logf(std::string_view fmt, const Args&... args) {
  logLine(format(fmt, args...));
}

// Logs and ends the process with exit status 1.
template <class... Args>
[[noreturn]] void fatalf(std::string_view fmt, const Args&... args) {
  fatalLine(format(fmt, args...));
}

// Tests watch the log through this hook (called with each message as written,
// without the time prefix); pass nullptr to remove it.
void setLogHookForTesting(std::function<void(const std::string&)> hook);

}  // namespace dv
