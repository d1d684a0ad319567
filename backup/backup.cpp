#include "backup/backup.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/download.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/timefmt.h"
#include "base/utf.h"
#include "core/log.h"
#include "server/call.h"

namespace dv {

const Error errHard("ошибка, которую не стоит сразу повторять");

Error hardError(const Error& cause) { return Error::marked(errHard, cause); }
bool isHardError(const Error& e) { return e.is(errHard); }

namespace {

const Error errShape("ответ не той формы");

bool reservedDeviceName(std::string_view name) {
  // Windows takes these as devices whatever the extension: "NUL.zip" is NUL.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::string s = asciiUpper(stem);
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* n : kNames)
    if (s == n) return true;
  if (s.size() >= 4 && (s.starts_with("COM") || s.starts_with("LPT"))) {
    std::string_view tail = std::string_view(s).substr(3);
    if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
    if (tail == "¹" || tail == "²" || tail == "³") return true;
  }
  return false;
}

void saveState(const backupState& state) {
  if (auto r = state.save(); !r) logf("копия: состояние не записано: %v", r.error());
}

std::mutex& backupMu() {
  static std::mutex mu;
  return mu;
}

// Outcome reports run on threads of their own; the backup word waits for them
// before the process ends.
struct Reports {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
};
Reports& reports() {
  static Reports r;
  return r;
}

void reportLater(const Config& cfg, std::string name, bool ok, std::string error) {
  {
    std::lock_guard lock(reports().mu);
    ++reports().running;
  }
  std::thread([&cfg, name = std::move(name), ok, error = std::move(error)] {
    backupTaken(cfg, name, ok, error);
    std::lock_guard lock(reports().mu);
    --reports().running;
    reports().cv.notify_all();
  }).detach();
}

}  // namespace

Result<backupInfo> parseBackupInfo(std::string_view body) {
  auto j = parseJson(body);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail(errShape);
  backupInfo info;
  bool ready = true;
  const Json* r = jsonField(*j, "ready");
  bool fine = readOptional(*j, "enabled", info.Enabled) && readOptional(*j, "ready", ready) &&
              readOptional(*j, "name", info.Name) && readOptional(*j, "size", info.Size) &&
              readOptional(*j, "sha256", info.SHA256) && readOptional(*j, "url", info.URL) &&
              readOptional(*j, "keep", info.Keep) &&
              readOptional(*j, "check_every", info.CheckEvery);
  if (!fine) return fail(errShape);
  if (r && !r->is_null()) info.Ready = ready;
  return info;
}

bool safeName(std::string_view name) {
  if (name.empty() || !validUtf8(name)) return false;
  if (name.front() == '.' || name.back() == '.' || name.back() == ' ') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  if (asciiLower(name).ends_with(".part")) return false;
  if (reservedDeviceName(name)) return false;
  // Room for ".part" within the 255 UTF-16 units of one name on Windows.
  return toUtf16(name).size() + 5 <= 255;
}

int64_t fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  if (ec) return -1;
  return static_cast<int64_t>(n);
}

Result<> takeArchive(backupState& state, const std::filesystem::path& folder,
                     const std::string& name, const backupInfo& info) {
  if (auto r = makeDirs(folder, 0755); !r)
    return fail(hardError(errorf("папка %s не создаётся: %w", pathToUtf8(folder), r.error())));
  std::filesystem::path target = folder / pathFromUtf8(name);
  std::filesystem::path partial = target;
  partial += ".part";
  std::string partialText = pathToUtf8(partial);
  if (!state.Part.empty() && state.Part != partialText) (void)removeFile(pathFromUtf8(state.Part));
  state.Part = partialText;
  saveState(state);

  if (auto r = fetchResume(info.URL, partial, info.Size); !r) return r;
  auto digest = fileSHA256(partial);
  if (!digest) return fail(hardError(digest.error()));
  if (!info.SHA256.empty() && asciiLower(info.SHA256) != *digest) {
    (void)removeFile(partial);
    state.Part.clear();
    return fail(
        hardError(errorf("архив %s пришёл испорченным (sha256 не сходится), удалён", name)));
  }
  if (auto r = renameReplace(partial, target); !r) return fail(hardError(r.error()));
  state.Part.clear();
  std::string targetText = pathToUtf8(target);
  std::erase(state.Files, targetText);
  state.Files.push_back(targetText);
  return ok();
}

void prune(backupState& state, int64_t keep) {
  size_t limit = keep < 1 ? 7 : static_cast<size_t>(keep);
  while (state.Files.size() > limit && state.Files.size() > 1) {
    std::filesystem::path oldest = pathFromUtf8(state.Files.front());
    if (auto r = removeFile(oldest); !r && fileExists(oldest))
      logf("копия: старая %s не удалилась: %v", state.Files.front(), r.error());
    state.Files.erase(state.Files.begin());
  }
}

BackupCheck backupNow(Config& cfg) {
  using std::chrono::seconds;
  std::lock_guard lock(backupMu());
  backupInfo info;
  CallResult asked = call(cfg, "/agent/backup", "{}", [&](std::string_view body) -> Result<> {
    auto parsed = parseBackupInfo(body);
    if (!parsed) return fail(parsed.error());
    info = std::move(*parsed);
    return ok();
  });
  if (!asked) return {seconds(1800), asked.error};

  backupState state = loadBackupState();
  if (state.Enabled != info.Enabled) {
    state.Enabled = info.Enabled;
    saveState(state);
  }
  seconds normal(info.CheckEvery < 300 ? 3600 : info.CheckEvery);
  if (!info.Enabled || (info.Ready && !*info.Ready) || info.Name.empty()) return {normal, {}};
  if (!safeName(info.Name) || info.URL.empty() || info.Size <= 0)
    return {normal, errorf("сервер прислал архив без имени, адреса или размера: %q", info.Name)};

  std::filesystem::path folder = backupFolder(cfg);
  std::filesystem::path target = folder / pathFromUtf8(info.Name);
  if (state.Name == info.Name && fileSize(target) == info.Size) return {normal, {}};

  if (auto r = takeArchive(state, folder, info.Name, info); !r) {
    if (state.FailName != info.Name) {
      state.Fails = 0;
      state.FailName = info.Name;
    }
    ++state.Fails;
    state.Error = r.error().message();
    state.When = unixNow();
    saveState(state);
    bool hard = isHardError(r.error());
    if (state.Fails > 2 || hard) reportLater(cfg, info.Name, false, state.Error);
    return {hard ? normal : seconds(600), r.error()};
  }
  prune(state, info.Keep);
  state.Name = info.Name;
  state.Fails = 0;
  state.FailName.clear();
  state.Error.clear();
  state.When = unixNow();
  saveState(state);
  logf("копия: %s, %d байт → %s", info.Name, info.Size, pathToUtf8(folder));
  reportLater(cfg, info.Name, true, "");
  return {normal, {}};
}

bool waitBackupReports(std::chrono::milliseconds limit) {
  std::unique_lock lock(reports().mu);
  return reports().cv.wait_for(lock, limit, [] { return reports().running == 0; });
}

}  // namespace dv
