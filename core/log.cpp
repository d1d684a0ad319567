#include "core/log.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/console.h"
#include "base/files.h"
#include "base/timefmt.h"
#include "base/utf.h"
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

namespace {

void appendHex(std::string& out, std::string_view prefix, unsigned v, int digits) {
  static const char* hex = "0123456789abcdef";
  out += prefix;
  for (int sh = 4 * (digits - 1); sh >= 0; sh -= 4) out += hex[(v >> sh) & 15];
}

}  // namespace

std::string logText(std::string_view message) {
  if (message.ends_with('\n')) message.remove_suffix(1);
  std::string out;
  out.reserve(message.size());
  for (size_t i = 0; i < message.size();) {
    const size_t start = i;
    const char32_t c = decodeUtf8(message, i);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      appendHex(out, "\\x", static_cast<unsigned>(c), 2);
    } else if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029) {
      appendHex(out, "\\u", static_cast<unsigned>(c), 4);
    } else {
      out.append(message.substr(start, i - start));  // also bytes that are not UTF-8, as they came
    }
  }
  return out;
}

void logLine(std::string_view message) {
  const std::string text = logText(message);
  std::string line = logStamp(std::chrono::system_clock::now());
  line += ' ';
  line += text;
  line += '\n';
  LogState& s = state();
  std::lock_guard lock(s.mu);
  if (s.hook) s.hook(text);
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

void setLogHookForTesting(std::function<void(const std::string&)> hook) {
  LogState& s = state();
  std::lock_guard lock(s.mu);
  s.hook = std::move(hook);
}

}  // namespace dv
