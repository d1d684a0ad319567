/*
 * Decides which folder receives the backup copies, and accepts a new choice only after a trial
 * write there.
 */
#include "backup/backup.h"
#include "base/files.h"
#include "base/format.h"
#include "base/shell.h"
#include "base/utf.h"

namespace dv {

std::filesystem::path defaultBackupDir() {
  return userDocuments() / pathFromUtf8("Резервная копия Тиркалона");
}

std::filesystem::path backupFolder(const Config& cfg) {
  if (!cfg.BackupDir.empty()) return pathFromUtf8(cfg.BackupDir);
  return defaultBackupDir();
}

Result<> setBackupDir(Config& cfg, const std::string& path) {
  // Normalising is purely textual: "D:\a\..\b" becomes "D:\b" without touching the disk.
  std::filesystem::path dir = pathFromUtf8(path).lexically_normal();
  // "C:\копии\" and "C:\копии" are one folder: keep the shorter form.
  if (dir.has_relative_path() && !dir.has_filename()) dir = dir.parent_path();
  if (path.empty() || !dir.is_absolute()) return fail("нужен полный путь к папке");
  if (auto r = makeDirs(dir, 0755); !r) return r;
  // A folder that exists may still refuse writes, so a small file is written to find out.
  std::filesystem::path probe = dir / ".dorvanelle-probe";
  if (auto r = writeFileAtomic(probe, "ok", 0600); !r)
    return fail(errorf("в папку %s не записать: %w", pathToUtf8(dir), r.error()));
  (void)removeFile(probe);
  // Set only after the trial write, so a refused folder leaves the previous choice in place.
  cfg.BackupDir = pathToUtf8(dir);
  return cfg.save();
}

}  // namespace dv
