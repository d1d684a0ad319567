#include "backup/backup.h"

#include <algorithm>
#include <mutex>

#include "base/download.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/task_group.h"
#include "base/timefmt.h"
#include "base/utf.h"
#include "core/log.h"
#include "core/told.h"
#include "server/call.h"

namespace dv {

const Error errHard("ошибка, которую не стоит сразу повторять");

Error hardError(const Error& cause) { return Error::marked(errHard, cause); }
bool isHardError(const Error& e) { return e.is(errHard); }

const Error errFolder("с папкой копий что-то не так");
const Error errNoRoom("на диске нет места");

namespace {
// A failure of this computer's folder, which only its user can mend: hard, and told.
Error folderError(const Error& cause) { return Error::marked(errFolder, hardError(cause)); }
}  // namespace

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

// One file for Windows: the same path once letter case is set aside.
bool samePathName(std::string_view a, std::string_view b) {
  return foldNameCase(a) == foldNameCase(b);
}

bool listed(const backupState& state, std::string_view path) {
  for (const std::string& f : state.Files)
    if (samePathName(f, path)) return true;
  return false;
}

// Where an archive of this name goes: its own name, unless a file there is
// not one of ours (the user's own "Отчёт.xlsx"), then "Отчёт (2).xlsx" and so
// on. A ".part" of a name counts as taken when it is not our download either.
std::filesystem::path archivePath(const backupState& state, const std::filesystem::path& folder,
                                  const std::string& name) {
  auto free = [&](const std::filesystem::path& p) {
    std::filesystem::path part = p;
    part += ".part";
    std::string text = pathToUtf8(p), partText = pathToUtf8(part);
    bool mine = !fileExists(p) || listed(state, text);
    bool partMine = !fileExists(part) || samePathName(state.Part, partText);
    return mine && partMine;
  };
  std::filesystem::path plain = folder / pathFromUtf8(name);
  if (free(plain)) return plain;
  std::filesystem::path n = pathFromUtf8(name);
  std::string stem = pathToUtf8(n.stem()), ext = pathToUtf8(n.extension());
  for (int i = 2;; ++i) {
    std::filesystem::path p = folder / pathFromUtf8(format("%s (%d)%s", stem, i, ext));
    if (free(p)) return p;
  }
}

// The kept copy is this archive: its digest agrees, where the server gives one.
bool alreadyHere(const std::filesystem::path& target, const backupInfo& info) {
  if (info.SHA256.empty()) return true;
  auto digest = fileSHA256(target);
  return digest && asciiLower(info.SHA256) == *digest;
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
TaskGroup& reports() {
  static TaskGroup group;
  return group;
}

void reportLater(const Config& cfg, std::string name, bool ok, std::string error) {
  reports().start([&cfg, name = std::move(name), ok, error = std::move(error)] {
    backupTaken(cfg, name, ok, error);
  });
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
  // Marks that turn the text's direction: "копия\u202Eexe.zip" would show as
  // "копияpiz.exe" in Explorer.
  for (char16_t c : toUtf16(name)) {
    bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                (c >= 0x2066 && c <= 0x2069);
    if (bidi) return false;
  }
  // Room for ".part" within the 255 UTF-16 units of one name on Windows.
  return toUtf16(name).size() + 5 <= 255;
}

int64_t fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  if (ec) return -1;
  return static_cast<int64_t>(n);
}

namespace {

std::optional<int64_t> freeBytes(const std::filesystem::path& folder) {
  std::error_code ec;
  auto s = std::filesystem::space(folder, ec);
  if (ec) return std::nullopt;
  return static_cast<int64_t>(s.available);
}

std::string megabytes(int64_t n) { return format("%d МБ", (n + (1 << 20) - 1) >> 20); }

// Room for what is still to come. With more than one copy kept, the oldest
// make room, but only while a newer complete copy remains.
Result<> makeRoom(backupState& state, const std::filesystem::path& folder,
                  const std::filesystem::path& partial, const backupInfo& info) {
  int64_t need = info.Size - std::max<int64_t>(0, fileSize(partial));
  auto free = freeBytes(folder);
  size_t keep = info.Keep < 1 ? 7 : static_cast<size_t>(info.Keep);
  while (free && *free < need && keep >= 2 && state.Files.size() >= 2) {
    std::string oldest = state.Files.front();
    state.Files.erase(state.Files.begin());
    if (auto r = removeFile(pathFromUtf8(oldest)); !r && fileExists(pathFromUtf8(oldest))) {
      logf("копия: старая %s не удалилась: %v", oldest, r.error());
    } else {
      logf("копия: для новой удалена старая %s", oldest);
    }
    saveState(state);
    free = freeBytes(folder);
  }
  if (free && *free < need)
    return fail(Error::marked(errNoRoom,
                              folderError(Error(format("на диске нет места: нужно %s, свободно %s",
                                                       megabytes(need), megabytes(*free))))));
  return ok();
}

}  // namespace

Result<> takeArchive(backupState& state, const std::filesystem::path& folder,
                     const std::string& name, const backupInfo& info) {
  if (auto r = makeDirs(folder, 0755); !r)
    return fail(folderError(errorf("папка %s не создаётся: %w", pathToUtf8(folder), r.error())));
  std::filesystem::path target = archivePath(state, folder, name);
  std::filesystem::path partial = target;
  partial += ".part";
  std::string partialText = pathToUtf8(partial);
  if (!state.Part.empty() && !samePathName(state.Part, partialText))
    (void)removeFile(pathFromUtf8(state.Part));
  // Without a digest nothing tells an older archive's bytes from this one's:
  // the whole file comes again.
  if (info.SHA256.empty() && fileExists(partial)) (void)removeFile(partial);
  if (auto r = makeRoom(state, folder, partial, info); !r) {
    if (!state.Part.empty() && !fileExists(pathFromUtf8(state.Part))) state.Part.clear();
    return r;
  }
  state.Part = partialText;
  saveState(state);

  // A partial that was continued may hold another archive's bytes: when the
  // digest then fails, the file is fetched once more from its start.
  bool resumed = fileSize(partial) > 0;
  for (;;) {
    if (auto r = fetchResume(info.URL, partial, info.Size); !r) {
      // The disk filled up on the way: the partial file is what fills it.
      // The disk filled up on the way (the free space told before may be
      // wrong, or others wrote meanwhile): the partial file is what fills it.
      auto free = freeBytes(folder);
      if (r.error().is(errDiskFull) ||
          (free && *free < info.Size - std::max<int64_t>(0, fileSize(partial)))) {
        (void)removeFile(partial);
        state.Part.clear();
        return fail(Error::marked(
            errNoRoom, folderError(Error::withCause("на диске нет места: " + r.error().message(),
                                                    r.error()))));
      }
      return r;
    }
    auto digest = fileSHA256(partial);
    if (!digest) return fail(folderError(digest.error()));
    if (info.SHA256.empty() || asciiLower(info.SHA256) == *digest) break;
    (void)removeFile(partial);
    if (resumed) {
      resumed = false;
      continue;
    }
    state.Part.clear();
    return fail(
        hardError(errorf("архив %s пришёл испорченным (sha256 не сходится), удалён", name)));
  }
  if (auto r = renameReplace(partial, target); !r) return fail(folderError(r.error()));
  state.Part.clear();
  std::string targetText = pathToUtf8(target);
  std::erase_if(state.Files, [&](const std::string& f) { return samePathName(f, targetText); });
  state.Files.push_back(targetText);
  return ok();
}

void prune(backupState& state, int64_t keep) {
  size_t limit = keep < 1 ? 7 : static_cast<size_t>(keep);
  while (state.Files.size() > limit && state.Files.size() > 1) {
    std::string entry = state.Files.front();
    state.Files.erase(state.Files.begin());
    // An entry that names the newest file in another letter case is that file.
    if (listed(state, entry)) continue;
    std::filesystem::path oldest = pathFromUtf8(entry);
    if (auto r = removeFile(oldest); !r && fileExists(oldest))
      logf("копия: старая %s не удалилась: %v", entry, r.error());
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
  std::filesystem::path target = archivePath(state, folder, info.Name);
  if (state.Name == info.Name && fileSize(target) == info.Size && alreadyHere(target, info))
    return {normal, {}};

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
    if (r.error().is(errFolder)) tellBackupStopped(r.error(), folder);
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
  clearTold(Topic::Backup);
  reportLater(cfg, info.Name, true, "");
  return {normal, {}};
}

void tellBackupStopped(const Error& e, const std::filesystem::path& folder) {
  bool full = e.is(errNoRoom);
  std::string why = full ? "на диске нет места" : "в папку не записать";
  std::string what = full ? "Освободите место на диске" : "Проверьте папку";
  tell(Topic::Backup,
       format("Резервные копии не сохраняются: %s (папка %s). %s или выберите другую папку: "
              "Dorvanelle.exe backup-dir ПАПКА.",
              why, pathToUtf8(folder), what),
       "Копии не сохраняются: " + why);
}

bool waitBackupReports(std::chrono::milliseconds limit) { return reports().waitAll(limit); }

}  // namespace dv
