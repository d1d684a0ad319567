/*
 * Keeps the update's state between runs in two JSON files: the record of a swap awaiting
 * confirmation, and a map from each failed version to the Unix time of its last failure. Text that
 * does not parse to an object counts as no state.
 */
#include "update/state.h"

#include <map>

#include "base/files.h"
#include "base/json.h"
#include "core/paths.h"

namespace dv {

std::filesystem::path updateDir() { return appDir() / "update"; }
std::filesystem::path pendingPath() { return appDir() / "update-pending.json"; }
std::filesystem::path failedPath() { return appDir() / "update-failed.json"; }

std::string pendingJson(const Pending& p) {
  Json j = Json::object();
  j["from"] = p.From;
  j["to"] = p.To;
  j["cur"] = p.Cur;
  j["prev"] = p.Prev;
  j["exe"] = p.Exe;
  j["kind"] = p.Kind;
  j["at"] = p.At;
  j["tries"] = p.Tries;
  return dumpJson(j);
}

std::optional<Pending> readPending() {
  auto text = readFile(pendingPath(), 1 << 20);
  if (!text) return std::nullopt;
  auto j = parseJson(*text);
  if (!j || !j->is_object()) return std::nullopt;
  Pending p;
  readString(*j, "from", p.From);
  readString(*j, "to", p.To);
  readString(*j, "cur", p.Cur);
  readString(*j, "prev", p.Prev);
  readString(*j, "exe", p.Exe);
  readString(*j, "kind", p.Kind);
  readInt(*j, "at", p.At);
  readInt(*j, "tries", p.Tries);
  if (p.To.empty()) return std::nullopt;
  return p;
}

Result<> writePending(const Pending& p) {
  if (auto d = makeDirs(appDir()); !d) return d;
  // The old process polls this file while the new one rewrites it to count a start. A half-written
  // record would read as none, which the old process takes for a confirmation.
  return writeFileAtomic(pendingPath(), pendingJson(p), 0600);
}

Result<> markFailed(const std::string& version) {
  Json all = Json::object();
  if (auto text = readFile(failedPath(), 1 << 20)) {
    auto j = parseJson(*text);
    // Otherwise the map stays empty, and the new failure is still recorded.
    if (j && j->is_object()) all = *j;
  }
  // A repeated failure overwrites the earlier time, so the 24 hours start again.
  all[version] = unixNow();
  Json sorted = Json::object();
  std::map<std::string, Json> byKey;
  for (const auto& item : all.items()) byKey[item.key()] = item.value();
  for (const auto& [k, v] : byKey) sorted[k] = v;
  if (auto d = makeDirs(appDir()); !d) return d;
  return writeFileAtomic(failedPath(), dumpJson(sorted), 0600);
}

bool recentlyFailed(const std::string& version) {
  auto text = readFile(failedPath(), 1 << 20);
  if (!text) return false;
  auto j = parseJson(*text);
  if (!j || !j->is_object()) return false;
  int64_t at = 0;
  if (!readInt(*j, version, at)) return false;
  // At exactly 86400 seconds the failure stops counting.
  return unixNow() - at < 24 * 3600;
}

}  // namespace dv
