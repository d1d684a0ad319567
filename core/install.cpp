#include "core/install.h"

#include <thread>

#include "base/console.h"
#include "base/encoding.h"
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

namespace dv {

namespace fs = std::filesystem;

namespace {

constexpr char kRunName[] = "Dorvanelle";
constexpr char kLegacyRunName[] = "DorvanelleFerrowick";
constexpr auto kPSLimit = std::chrono::seconds(60);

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

// Each entry must have been reported on: powershell.exe that does nothing
// (as some stand-ins do) must not count as shortcuts made.
bool reportsBothEntries(const std::string& out) {
  for (std::string_view folder : {"Desktop", "SendTo"}) {
    bool seen = false;
    for (std::string_view word : {"created ", "exists ", "nofolder "}) {
      std::string needle = std::string(word) + std::string(folder);
      size_t at = out.find(needle);
      if (at != std::string::npos &&
          (at + needle.size() == out.size() || out[at + needle.size()] == ' '))
        seen = true;
    }
    if (!seen) return false;
  }
  return true;
}

const char kEntriesWithStyle[] =
    "foreach ($entry in @(@('Desktop', 'Dorvanelle.lnk', 1), "
    "@('SendTo', 'Dorvanelle (печать).lnk', 7))) {\n";
const char kEntries[] =
    "foreach ($entry in @(@('Desktop', 'Dorvanelle.lnk'), "
    "@('SendTo', 'Dorvanelle (печать).lnk'))) {\n";

}  // namespace

fs::path installedProgram() { return installDir() / "Dorvanelle.exe"; }
fs::path shortcutsMarker() { return appDir() / "shortcuts.json"; }

std::string autostartValue(const std::string& exe) { return "\"" + exe + "\" background"; }

std::string psQuote(std::string_view text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t c = decodeUtf8(text, i);
    std::string_view bytes = text.substr(start, i - start);
    out += bytes;
    if (c == U'\'' || c == U'\u2018' || c == U'\u2019' || c == U'\u201A' || c == U'\u201B')
      out += bytes;
  }
  out += "'";
  return out;
}

std::string encodePS(std::string_view script) {
  std::u16string u = toUtf16(script);
  std::string bytes;
  bytes.reserve(u.size() * 2);
  for (char16_t c : u) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return base64Encode(bytes);
}

std::string collapseSpace(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

std::string shortcutScript(const std::string& exe) {
  std::string s;
  s += "$ErrorActionPreference = 'Stop'\n";
  s += "$exe = " + psQuote(exe) + "\n";
  s += "$dir = Split-Path -Parent $exe\n";
  s += "$shell = New-Object -ComObject WScript.Shell\n";
  s += kEntriesWithStyle;
  s += "  $folder = $shell.SpecialFolders.Item($entry[0])\n";
  s += "  if (-not $folder) { Write-Output ('nofolder ' + $entry[0]); continue }\n";
  s += "  $path = Join-Path $folder $entry[1]\n";
  s += "  if (Test-Path -LiteralPath $path) { Write-Output ('exists ' + $entry[0]); continue }\n";
  // WScript.Shell saves the file name in the single-byte code page, which may
  // have no Cyrillic letters: save under a Latin name, then rename.
  s += "  $tmp = Join-Path $folder ('dorvanelle-' + [guid]::NewGuid().ToString('N') + '.lnk')\n";
  s += "  $link = $shell.CreateShortcut($tmp)\n";
  s += "  $link.TargetPath = $exe\n";
  s += "  $link.WorkingDirectory = $dir\n";
  s += "  $link.IconLocation = $exe + ',0'\n";
  s += "  $link.WindowStyle = $entry[2]\n";
  s += "  $link.Description = 'Dorvanelle'\n";
  s += "  $link.Save()\n";
  s += "  try { Rename-Item -LiteralPath $tmp -NewName $entry[1] }\n";
  s += "  catch { Remove-Item -LiteralPath $tmp -Force -ErrorAction SilentlyContinue; throw }\n";
  s += "  Write-Output ('created ' + $entry[0])\n";
  s += "}\n";
  return s;
}

std::string unshortcutScript(const std::string& exe) {
  std::string s;
  s += "$exe = " + psQuote(exe) + "\n";
  s += "$shell = New-Object -ComObject WScript.Shell\n";
  // Shell.Application, unlike WScript.Shell, opens a file named in Cyrillic letters.
  s += "$app = New-Object -ComObject Shell.Application\n";
  s += kEntries;
  s += "  $folder = $shell.SpecialFolders.Item($entry[0])\n";
  s += "  if (-not $folder) { continue }\n";
  s += "  $path = Join-Path $folder $entry[1]\n";
  s += "  if (-not (Test-Path -LiteralPath $path)) { continue }\n";
  s += "  $item = $app.NameSpace($folder).ParseName($entry[1])\n";
  s += "  if ($item -and $item.IsLink -and ($item.GetLink.Path -ieq $exe)) {\n";
  s += "    Remove-Item -LiteralPath $path -Force\n";
  s += "    if (-not (Test-Path -LiteralPath $path)) { Write-Output ('removed ' + $entry[0]) }\n";
  s += "    else { Write-Output ('kept ' + $entry[0]) }\n";
  s += "  } else { Write-Output ('kept ' + $entry[0]) }\n";
  s += "}\n";
  return s;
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
    bool last = std::string_view(name) == "config.json";
    auto r = last ? copyFileNoReplace(from / name, to / name) : copyFile(from / name, to / name);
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
    fs::path fresh = withSuffix(target, ".new");
    fs::path old = withSuffix(target, ".old");
    if (auto r = writeSynced(fresh, *data, 0700); !r) return fail(r.error());
    // There may be no earlier copy, or an old one still in use: neither stops the update.
    (void)removeFile(old);
    (void)renameReplace(target, old);
    if (auto r = renameReplace(fresh, target); !r) {
      // Never leave the install folder without a program: put the earlier one back.
      if (!fileExists(target)) (void)renameReplace(old, target);
      return fail(r.error());
    }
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
      out.launchedInBackground = true;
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
    ensureShortcuts(runPS);
  } catch (const std::exception& e) {
    logf("ярлыки печати перетаскиванием не поставлены: %s (печать идёт и без них)", e.what());
  }
}

void ensureShortcuts(const PSRunner& run) {
  if (getEnv("FERROWICK_NO_SHORTCUTS") == "1") return;
  if (fileExists(shortcutsMarker())) return;
  fs::path program = installedProgram();
  if (!installDirKnown() || !fileExists(program)) return;
  std::string exe = pathToUtf8(program);
  PSResult r = run(shortcutScript(exe), kPSLimit);
  if (!r.error && !reportsBothEntries(r.output))
    r.error = Error("PowerShell не сообщил, что стало с ярлыками");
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

void removeShortcuts() { removeShortcuts(runPS); }

void removeShortcuts(const PSRunner& run) {
  PSResult r = run(unshortcutScript(pathToUtf8(installedProgram())), kPSLimit);
  logf("ярлыки печати перетаскиванием сняты: %s %s", r.output,
       r.error ? r.error->message() : std::string("<nil>"));
  (void)removeFile(shortcutsMarker());
}

}  // namespace dv
