#include "core/install.h"

#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "base/timefmt.h"
#include "base/utf.h"
#include "core/install_system.h"
#include "core/instance.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/shortcuts.h"

namespace dv {

namespace fs = std::filesystem;

namespace {

constexpr char kRunName[] = "Dorvanelle";
constexpr char kLegacyRunName[] = "DorvanelleFerrowick";

// An unset LOCALAPPDATA leaves installDir() relative: installing or deleting
// there would act on whatever folder the program was started from.
bool installDirKnown() { return installDir().is_absolute(); }

fs::path legacyProgram() {
  return installDir().parent_path() / "DorvanelleFerrowick" / "ferrowick.exe";
}

fs::path withSuffix(fs::path p, std::string_view suffix) {
  p += std::string(suffix);
  return p;
}

// Writes a file whole and forces it to disk before the caller renames it into place.
Result<> writeSynced(const fs::path& path, std::string_view data, int perm) {
  auto f = File::open(path, File::Mode::Truncate, perm);
  if (!f) return fail(f.error());
  if (auto r = f->write(data); !r) {
    (void)f->close();
    return r;
  }
  (void)f->sync();
  return f->close();
}

// Like copyFile, but the last step never replaces a file that appeared meanwhile.
Result<> copyFileNoReplace(const fs::path& source, const fs::path& target) {
  auto data = readFile(source);
  if (!data) return fail(data.error());
  fs::path tmp = withSuffix(target, ".tmp");
  if (auto r = writeSynced(tmp, *data, 0600); !r) return r;
  if (auto r = install::renameNoReplace(tmp, target); !r) {
    (void)removeFile(tmp);
    return r;
  }
  return ok();
}

struct ShortcutEntry {
  const char* folder;  // the known folder, as the output words name it
  const char* name;
  int showCmd;
};
// Both open normally: a print from Send To shows its summary in a box of its
// own, which a minimised start would hide on the taskbar.
constexpr ShortcutEntry kShortcuts[] = {
    {"Desktop", "Dorvanelle.lnk", 1},
    {"SendTo", "Dorvanelle (печать).lnk", 1},
};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The legacy journal's lines, then those of the journal already here that the
// legacy one lacks: a job either agent printed stays known, and a migration
// done again adds nothing twice.
Result<> mergeJournal(const fs::path& source, const fs::path& target) {
  auto legacy = readFile(source);
  if (!legacy) return fail(legacy.error());
  if (!fileExists(target)) return writeFileAtomic(target, *legacy, 0600);
  auto here = readFile(target);
  if (!here) return fail(here.error());
  auto lines = [](std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty()) out.emplace_back(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return out;
  };
  std::vector<std::string> merged = lines(*legacy);
  std::set<std::string> seen(merged.begin(), merged.end());
  for (std::string& line : lines(*here))
    if (seen.insert(line).second) merged.push_back(std::move(line));
  std::string text;
  for (const std::string& line : merged) text += line + "\n";
  return writeFileAtomic(target, text, 0600);
}

// A name beside `target` that no other installer running at the same moment
// picks: two double-clicks at once must not write into one file.
fs::path uniqueBeside(const fs::path& target, const char* what) {
  static std::random_device seed;
  static std::mutex mu;
  uint64_t n;
  {
    std::lock_guard lock(mu);
    n = (static_cast<uint64_t>(seed()) << 32) ^ seed();
  }
  char tail[40];
  std::snprintf(tail, sizeof tail, ".%s-%016llx", what, static_cast<unsigned long long>(n));
  return withSuffix(target, tail);
}

// Puts the fresh copy in the earlier one's place so that a program file is
// there at every moment: one rename over it, and only when that copy is in use
// (a print started from a shortcut runs it) two steps, moving the earlier copy
// aside first. For those two steps the Run value starts a copy of the earlier
// one (".old"), so that a kill between them still leaves sign-in a program;
// repairInstall sets it right at the next start. Files a scanner holds for a
// moment are waited for.
Result<> placeCopy(const fs::path& fresh, const fs::path& target, const fs::path& old) {
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  // A scanner may hold a program file just written for up to half a minute.
  constexpr int kFreshTries = 120;
  // With no earlier copy there is nothing to go round: wait as long as for the others.
  bool earlier = fileExists(target);
  auto direct = renameWhenFree(fresh, target, earlier ? 4 : kFreshTries, pause);
  if (direct || !fileExists(target)) {
    if (!direct) (void)removeFile(fresh);
    return direct;
  }
  auto giveUp = [&](Result<> r) {
    (void)removeFile(fresh);
    return r;
  };
  auto data = readFile(target);
  if (!data) return giveUp(fail(data.error()));
  fs::path oldFresh = uniqueBeside(target, "tmp");
  if (auto r = writeSynced(oldFresh, *data, 0700); !r) {
    (void)removeFile(oldFresh);
    return giveUp(r);
  }
  // An ".old" that a running copy holds stays: the copy under its own name serves.
  fs::path copy = renameWhenFree(oldFresh, old, 4, pause) ? old : oldFresh;
  if (auto r = install::setRunValue(kRunName, autostartValue(pathToUtf8(copy))); !r) {
    if (copy == oldFresh) (void)removeFile(oldFresh);
    return giveUp(r);
  }
  auto runBack = [&] { (void)install::setRunValue(kRunName, autostartValue(pathToUtf8(target))); };
  fs::path aside = uniqueBeside(target, "gone");
  if (auto r = renameWhenFree(target, aside, 20, pause); !r) {
    runBack();
    return giveUp(r);
  }
  if (auto r = renameWhenFree(fresh, target, kFreshTries, pause); !r) {
    if (!fileExists(target)) (void)renameWhenFree(aside, target, 20, pause);
    runBack();
    return giveUp(r);
  }
  // Still running: swept at a later start.
  (void)removeFile(aside);
  return ok();
}

bool hasPrefix(const fs::path& file, const fs::path& target, const char* what) {
  std::string name = pathToUtf8(file.filename());
  std::string head = pathToUtf8(target.filename()) + "." + what + "-";
  return name.size() > head.size() && name.compare(0, head.size(), head) == 0;
}

}  // namespace

fs::path installedProgram() { return installDir() / "Dorvanelle.exe"; }
fs::path shortcutsMarker() { return appDir() / "shortcuts.json"; }

std::string autostartValue(const std::string& exe) { return "\"" + exe + "\" background"; }

std::optional<fs::path> autostartProgram() {
  auto value = install::readRunValue(kRunName);
  if (!value || !*value) return std::nullopt;
  std::string_view v = **value;
  if (v.starts_with('"')) {
    size_t end = v.find('"', 1);
    if (end == std::string_view::npos) return std::nullopt;
    return pathFromUtf8(std::string(v.substr(1, end - 1)));
  }
  return pathFromUtf8(std::string(v.substr(0, v.find(' '))));
}

Result<> setAutostartProgram(const fs::path& exe) {
  return install::setRunValue(kRunName, autostartValue(pathToUtf8(exe)));
}

ShortcutResult placeShortcuts(const std::string& exe) {
  ShortcutResult out;
  std::vector<std::string> said;
  fs::path program = pathFromUtf8(exe);
  for (const ShortcutEntry& e : kShortcuts) {
    auto folder = install::knownFolder(e.folder);
    if (!folder) {
      said.push_back(std::string("nofolder ") + e.folder);
      continue;
    }
    install::ShortcutLink link{program, program.parent_path(), program, 0, e.showCmd, "Dorvanelle"};
    auto made = install::makeShortcut(*folder / pathFromUtf8(e.name), link);
    if (!made) {
      out.error = made.error();
      break;
    }
    said.push_back(std::string(*made ? "created " : "exists ") + e.folder);
  }
  out.output = joined(said);
  return out;
}

ShortcutResult unplaceShortcuts(const std::string& exe) {
  ShortcutResult out;
  std::vector<std::string> said;
  fs::path program = pathFromUtf8(exe);
  for (const ShortcutEntry& e : kShortcuts) {
    auto folder = install::knownFolder(e.folder);
    if (!folder) continue;
    fs::path file = *folder / pathFromUtf8(e.name);
    if (!fileExists(file)) continue;
    // A shortcut the user pointed elsewhere is theirs.
    auto link = install::readShortcut(file);
    // One that cannot be read is kept; the log says why.
    if (!link && !out.error) out.error = link.error();
    bool ours = link && install::samePath(link->target, program);
    if (ours) (void)removeFile(file);
    said.push_back(std::string(ours && !fileExists(file) ? "removed " : "kept ") + e.folder);
  }
  out.output = joined(said);
  return out;
}

Result<bool> retargetShortcut(const fs::path& file, const fs::path& from, const fs::path& to) {
  if (!fileExists(file)) return false;
  auto link = install::readShortcut(file);
  if (!link) return fail(link.error());
  if (!install::samePath(link->target, from)) return false;
  link->target = to;
  if (install::samePath(link->iconFile, from)) link->iconFile = to;
  // Made beside it, then one rename over it: the shortcut is never missing.
  fs::path fresh = withSuffix(file, ".tmp");
  (void)removeFile(fresh);
  auto made = install::makeShortcut(fresh, *link);
  Result<> r = made ? renameReplace(fresh, file) : Result<>(fail(made.error()));
  if (!r) {
    (void)removeFile(fresh);
    return fail(r.error());
  }
  return true;
}

void pointShortcuts(const fs::path& from, const fs::path& to) {
  for (const ShortcutEntry& e : kShortcuts) {
    auto folder = install::knownFolder(e.folder);
    if (!folder) continue;
    if (auto r = retargetShortcut(*folder / pathFromUtf8(e.name), from, to); !r)
      logf("ярлык %s не перенаправлен: %v", e.name, r.error());
  }
}

Result<> copyFile(const fs::path& source, const fs::path& target) {
  auto data = readFile(source);
  if (!data) return fail(data.error());
  return writeFileAtomic(target, *data, 0600);
}

bool migrateFrom(const fs::path& from, const fs::path& to) {
  if (fileExists(to / "config.json")) return false;
  if (!fileExists(from / "config.json")) return false;
  if (auto r = makeDirs(to); !r) {
    logf("папка настроек не создана: %v", r.error());
    return false;
  }
  for (const char* name : {"printed.log", "flip.json", "config.json"}) {
    if (!fileExists(from / name)) continue;
    std::string_view file(name);
    auto r = file == "config.json"   ? copyFileNoReplace(from / name, to / name)
             : file == "printed.log" ? mergeJournal(from / name, to / name)
                                     : copyFile(from / name, to / name);
    if (!r) {
      logf("перенос %s из %s: %v", name, pathToUtf8(from), r.error());
      return false;
    }
  }
  logf("привязка и журнал печати перенесены из %s", pathToUtf8(from));
  return true;
}

void migrateSettings() { (void)migrateFrom(oldAppDir(), appDir()); }

void stopLegacy(std::chrono::milliseconds pause) {
  bool hadValue = false;
  if (auto exists = install::runValueExists(kLegacyRunName); exists && *exists) {
    hadValue = true;
    if (auto d = install::deleteRunValue(kLegacyRunName); d && *d)
      logf("снят автозапуск «Сетрамона»");
  }
  if (!installDirKnown()) return;
  fs::path legacy = legacyProgram();
  // Nothing of the legacy agent here: nothing to stop, and nothing to say.
  if (!hadValue && !fileExists(legacy)) return;
  install::killLegacy();
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(pause);
    if (!fileExists(legacy) || removeFile(legacy)) {
      logf("прежний ferrowick.exe остановлен и удалён");
      return;
    }
  }
}

Result<> installCopy(std::string_view program, const fs::path& target) {
  fs::path fresh = uniqueBeside(target, "new");
  if (auto r = writeSynced(fresh, program, 0700); !r) {
    (void)removeFile(fresh);
    return r;
  }
  return placeCopy(fresh, target, withSuffix(target, ".old"));
}

void repairInstall() {
  if (!installDirKnown()) return;
  fs::path target = installedProgram(), old = withSuffix(target, ".old");
  // The Run value on a copy of the earlier program beside it (".old", or one
  // under a name of its own): placeCopy was cut short between its two steps.
  auto run = autostartProgram();
  bool onCopy = run && install::samePath(run->parent_path(), target.parent_path()) &&
                pathToUtf8(run->filename()).starts_with(pathToUtf8(target.filename()) + ".");
  fs::path earlier = onCopy && fileExists(*run) ? *run : old;
  if (!fileExists(target) && fileExists(earlier)) {
    if (auto r = copyFileNoReplace(earlier, target); r)
      logf("программа вернулась на место из %s", pathToUtf8(earlier.filename()));
    else
      logf("программа не вернулась на место: %v", r.error());
  }
  if (onCopy && fileExists(target)) {
    if (auto r = install::setRunValue(kRunName, autostartValue(pathToUtf8(target))); !r)
      logf("автозапуск не вернулся на %s: %v", pathToUtf8(target), r.error());
  }
  // What installers left beside it: copies moved aside once they no longer
  // run, fresh copies that a kill cut short once no installer can still be
  // writing them.
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  for (const auto& e : fs::directory_iterator(target.parent_path(), ec)) {
    const fs::path& f = e.path();
    bool aside = hasPrefix(f, target, "gone");
    bool cut = hasPrefix(f, target, "new") || hasPrefix(f, target, "tmp");
    if (!aside && !cut) continue;
    std::error_code tec;
    auto at = fs::last_write_time(f, tec);
    if (cut && (tec || now - at < std::chrono::hours(1))) continue;
    (void)removeFile(f);
  }
}

Result<Installed> installAutostart() {
  stopLegacy();
  auto own = install::ownProgram();
  if (!own) return fail(own.error());
  if (!installDirKnown()) return fail("папка программ пользователя (LOCALAPPDATA) не задана");
  if (auto r = makeDirs(installDir()); !r) return fail(r.error());
  fs::path target = installedProgram();
  bool same = install::samePath(*own, target);
  bool running = instanceRunning();
  if (!same && !running) {
    auto data = readFile(*own);
    if (!data) return fail(data.error());
    if (auto r = installCopy(*data, target); !r) return fail(r.error());
  }
  std::string path = pathToUtf8(target);
  if (auto r = install::setRunValue(kRunName, autostartValue(path)); !r) return fail(r.error());
  Installed out{path, false};
  if (running) {
    out.launchedInBackground = true;
  } else if (!same) {
    // The installed copy works in its own folder: the folder it was downloaded
    // to must stay free to be emptied or deleted.
    ProcessOptions background;
    background.program = path;
    background.args = {"background"};
    background.detached = true;
    background.workDir = pathToUtf8(installDir());
    auto started = startProcess(background);
    if (!started)
      logf("фоновая копия не запустилась: %v", started.error());
    else
      out.launchedInBackground = out.started = true;
  }
  return out;
}

Result<> removeAutostart() {
  for (const char* name : {kRunName, kLegacyRunName}) {
    if (auto r = install::deleteRunValue(name); !r) return fail(r.error());
  }
  return ok();
}

// Runs on a task of its own: nothing may escape it, printing goes on without shortcuts.
void ensureShortcuts() {
  try {
    ensureShortcuts(placeShortcuts);
  } catch (const std::exception& e) {
    logf("ярлыки печати перетаскиванием не поставлены: %s (печать идёт и без них)", e.what());
  }
}

void ensureShortcuts(const ShortcutAction& place) {
  if (getEnv("FERROWICK_NO_SHORTCUTS") == "1") return;
  if (fileExists(shortcutsMarker())) return;
  fs::path program = installedProgram();
  if (!installDirKnown() || !fileExists(program)) return;
  std::string exe = pathToUtf8(program);
  ShortcutResult r = place(exe);
  if (r.error) {
    logf("ярлыки печати перетаскиванием не поставлены: %v %s", *r.error, r.output);
    return;
  }
  logf("ярлыки печати перетаскиванием: %s", r.output);
  Json marker = Json::object();
  marker["at"] = rfc3339Now();
  marker["exe"] = exe;
  marker["ps"] = r.output;
  (void)writeFileAtomic(shortcutsMarker(), dumpJson(marker), 0600);
}

void removeShortcuts() { removeShortcuts(unplaceShortcuts); }

void removeShortcuts(const ShortcutAction& remove) {
  ShortcutResult r = remove(pathToUtf8(installedProgram()));
  logf("ярлыки печати перетаскиванием сняты: %s %s", r.output,
       r.error ? r.error->message() : std::string("<nil>"));
  (void)removeFile(shortcutsMarker());
}

}  // namespace dv
