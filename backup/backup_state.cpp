/*
 * Turns the backup record into JSON text and back, and moves that text to and from backup.json in
 * the application folder. Saving runs through backupStateJson and loading through
 * parseBackupState, so a key renamed in one must be renamed in the other. Text that is not a JSON
 * object gives a record with the defaults.
 */
#include "backup/backup_state.h"

#include "base/files.h"
#include "base/json.h"
#include "core/paths.h"

namespace dv {

std::filesystem::path backupStatePath() { return appDir() / "backup.json"; }

std::string backupStateJson(const backupState& s) {
  Json j = Json::object();
  if (s.Files.empty()) {
    j["files"] = nullptr;
  } else {
    j["files"] = Json::array();
    for (const std::string& f : s.Files) j["files"].push_back(f);
  }
  // Empty texts and zeros are left out: they equal the defaults parseBackupState starts from.
  if (!s.Part.empty()) j["part"] = s.Part;
  if (!s.Name.empty()) j["name"] = s.Name;
  if (s.Fails != 0) j["fails"] = s.Fails;
  if (!s.FailName.empty()) j["fail_name"] = s.FailName;
  if (s.When != 0) j["when"] = s.When;
  if (!s.Error.empty()) j["error"] = s.Error;
  j["enabled"] = s.Enabled;
  return dumpJson(j, "  ");
}

backupState parseBackupState(std::string_view text) {
  backupState s;
  auto j = parseJson(text);
  if (!j || !j->is_object()) return s;
  readStrings(*j, "files", s.Files);
  readString(*j, "part", s.Part);
  readString(*j, "name", s.Name);
  readInt(*j, "fails", s.Fails);
  readString(*j, "fail_name", s.FailName);
  readInt(*j, "when", s.When);
  readString(*j, "error", s.Error);
  readBool(*j, "enabled", s.Enabled);
  return s;
}

backupState loadBackupState() {
  auto text = readFile(backupStatePath(), 16 << 20);
  if (!text) return {};
  return parseBackupState(*text);
}

Result<> backupState::save() const {
  // The folder comes first: the file cannot be written without it.
  if (auto r = makeDirs(appDir()); !r) return r;
  return writeFileAtomic(backupStatePath(), backupStateJson(*this), 0600);
}

}  // namespace dv
