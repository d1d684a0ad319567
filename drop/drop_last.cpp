#include "drop/drop_last.h"

#include "base/files.h"
#include "base/json.h"
#include "base/timefmt.h"
#include "core/log.h"
#include "drop/printer_settings.h"

namespace dv {

namespace {

constexpr size_t kKeepLimit = 5 * 1024 * 1024;

}  // namespace

void saveLastDrop(std::string_view name, std::string_view data, const std::optional<Error>& error) {
  if (data.size() > kKeepLimit) return;
  std::string slot = error ? "failed" : "printed";
  std::filesystem::path dir = dropLastDir();
  std::filesystem::path json = dir / (slot + ".json");
  if (auto r = writeFileAtomic(dir / (slot + ".data"), data, 0600); !r) {
    logf("копия файла для разбора не записана: %v", r.error());
    return;
  }
  // Keys in ascending order.
  Json d = Json::object();
  d["at"] = rfc3339Now();
  if (error) d["error"] = error->message();
  d["name"] = std::string(name);
  d["ok"] = !error;
  d["size"] = static_cast<uint64_t>(data.size());
  if (!writeFileAtomic(json, dumpJson(d), 0600)) {
    // The old description would now stand beside the new bytes: better no
    // description than a wrong one.
    (void)removeFile(json);
  }
}

std::optional<LastDrop> lastDrop() {
  std::filesystem::path dir = dropLastDir();
  for (std::string slot : {"failed", "printed"}) {
    auto desc = readFile(dir / (slot + ".json"));
    if (!desc) continue;
    auto data = readFile(dir / (slot + ".data"));
    if (!data) continue;
    Json d = Json::object();
    if (auto j = parseJson(*desc); j && j->is_object()) d = std::move(*j);
    d["kind"] = slot;
    // Keys in ascending order, as the slot's own description has them.
    Json sorted = Json::object();
    std::map<std::string, const Json*> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys[it.key()] = &it.value();
    for (const auto& [k, v] : keys) sorted[k] = *v;
    return LastDrop{dumpJson(sorted), std::move(*data)};
  }
  return std::nullopt;
}

}  // namespace dv
