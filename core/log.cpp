#include "core/log.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/console.h"
#include "base/files.h"
#include "base/secrets.h"
#include "base/timefmt.h"
#include "base/utf.h"
#include "core/paths.h"

namespace dv {

namespace {

struct LogState {
  std::mutex mu;
  std::unique_ptr<File> file;
  std::filesystem::path path;
  uint64_t nextCheck = 0;  // bytes this process wrote when the size is looked at next
  uint64_t written = 0;
  std::function<void(const std::string&)> hook;
};

// How often (in bytes written by this process) the file's size is looked at:
// other processes append too, so the process's own count is not the size.
constexpr uint64_t kSizeCheckEvery = 64 << 10;

LogState& state() {
  static LogState* s = new LogState;  // never destroyed: threads may log during exit
  return *s;
}

}  // namespace

std::filesystem::path logPath() { return appDir() / "agent.log"; }
std::filesystem::path oldLogPath() { return appDir() / "agent.old.log"; }

void setupLog() {
  (void)makeDirs(appDir());
  const std::filesystem::path path = logPath();
  auto f = File::open(path, File::Mode::Append, 0600);
  if (!f) return;
  LogState& s = state();
  std::lock_guard lock(s.mu);
  s.file = std::make_unique<File>(std::move(*f));
  s.path = path;
  s.written = 0;
  s.nextCheck = 0;
}

namespace {

// Under the state's lock. Several processes append to one agent.log: the one
// that finds it past the limit renames it; the others notice that the name
// now holds a smaller file than their handle and open that one.
void rollIfFull(LogState& s) {
  if (!s.file || s.written < s.nextCheck) return;
  s.nextCheck = s.written + kSizeCheckEvery;
  auto held = s.file->size();
  if (!held || *held < kLogRollBytes) return;
  std::error_code ec;
  uint64_t named = std::filesystem::file_size(s.path, ec);
  if (ec || named >= *held) {
    (void)s.file->close();
    (void)renameReplace(s.path, oldLogPath());
  }
  auto f = File::open(s.path, File::Mode::Append, 0600);
  if (!f) {
    s.file.reset();  // the log stays on standard error
    return;
  }
  *s.file = std::move(*f);
}

}  // namespace

namespace {

void appendHex(std::string& out, std::string_view prefix, unsigned v, int digits) {
  static const char* hex = "0123456789abcdef";
  out += prefix;
  for (int sh = 4 * (digits - 1); sh >= 0; sh -= 4) out += hex[(v >> sh) & 15];
}

}  // namespace

std::string logText(std::string_view raw) {
  if (raw.ends_with('\n')) raw.remove_suffix(1);
  const size_t whole = raw.size();
  // A server may echo a token in its error text: no line keeps one. Masked
  // past the cut by a token's length, so that none is cut in half and kept.
  // Cuts are made at a character's start, never inside one.
  auto cutAt = [](std::string_view s, size_t cut) {
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
  };
  const bool rawCut = whole > kMaxLogLine + kMaxToken;
  const std::string masked = maskSecrets(rawCut ? cutAt(raw, kMaxLogLine + kMaxToken) : raw);
  std::string_view message = masked;
  if (message.size() > kMaxLogLine) message = cutAt(message, kMaxLogLine);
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
  if (rawCut || message.size() < masked.size())
    out += "…[обрезано, всего " + std::to_string(whole) + " байт]";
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
  rollIfFull(s);
  if (s.file) {
    // One write per line: with append mode it lands whole at the end of the file.
    if (!s.file->write(line)) return;
    s.written += line.size();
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
