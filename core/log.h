// The one log of the process: each line is the local date and time, a blank and
// the message. Lines go to agent.log (once setupLog has opened it) and then to
// standard error. A call writes one whole line, whatever the threads or
// processes writing beside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace dv {

// Opens agent.log in the data folder for appending; on failure the log stays on
// standard error.
void setupLog();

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
