#include "core/log.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/console.h"
#include "base/files.h"
#include "base/timefmt.h"
#include "core/paths.h"

namespace dv {

namespace {

struct LogState {
  std::mutex mu;
  std::unique_ptr<File> file;
  std::function<void(const std::string&)> hook;
};

LogState& state() {
  static LogState* s = new LogState;  // never destroyed: threads may log during exit
  return *s;
}

}  // namespace

void setupLog() {
  std::filesystem::path dir = appDir();
  (void)makeDirs(dir);
  auto f = File::open(dir / "agent.log", File::Mode::Append, 0600);
  if (!f) return;
  LogState& s = state();
  std::lock_guard lock(s.mu);
  s.file = std::make_unique<File>(std::move(*f));
}

void logLine(std::string_view message) {
  std::string line = logStamp(std::chrono::system_clock::now());
  line += ' ';
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  LogState& s = state();
  std::lock_guard lock(s.mu);
  if (s.hook) s.hook(std::string(message));
  if (s.file) {
    // One write per line: with append mode it lands whole at the end of the file.
    if (!s.file->write(line)) return;
  }
  writeStderr(line);
}

void fatalLine(std::string_view message) {
  logLine(message);
  std::_Exit(1);
}

void setLogHook(std::function<void(const std::string&)> hook) {
  LogState& s = state();
  std::lock_guard lock(s.mu);
  s.hook = std::move(hook);
}

}  // namespace dv
