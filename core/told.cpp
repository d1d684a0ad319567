#include "core/told.h"

#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "base/timefmt.h"
#include "core/log.h"
#include "core/paths.h"

namespace dv {

namespace {

// A rollback is news for a day: the version that failed is skipped as long.
constexpr int64_t kUpdateNewsSeconds = 24 * 3600;

std::mutex mu;

const char* topicKey(Topic t) {
  switch (t) {
    case Topic::Update:
      return "update";
    case Topic::Backup:
      return "backup";
    case Topic::Elevated:
      break;
  }
  return "elevated";
}

std::filesystem::path toldPath() { return appDir() / "told.json"; }

std::vector<Told> load() {
  std::vector<Told> out;
  auto text = readFile(toldPath(), 1 << 16);
  if (!text) return out;
  auto j = parseJson(*text);
  if (!j || !j->is_object()) return out;
  for (Topic t : {Topic::Update, Topic::Backup, Topic::Elevated}) {
    const Json* v = jsonField(*j, topicKey(t));
    if (!v || !v->is_object()) continue;
    Told told;
    told.topic = t;
    readString(*v, "text", told.text);
    readString(*v, "tip", told.tip);
    readInt(*v, "at", told.at);
    readBool(*v, "ballooned", told.ballooned);
    if (told.text.empty()) continue;
    if (t == Topic::Update && unixNow() - told.at > kUpdateNewsSeconds) continue;
    out.push_back(std::move(told));
  }
  return out;
}

void save(const std::vector<Told>& all) {
  if (all.empty()) {
    if (fileExists(toldPath())) (void)removeFile(toldPath());
    return;
  }
  Json j = Json::object();
  for (const Told& t : all) {
    Json v = Json::object();
    v["text"] = t.text;
    v["tip"] = t.tip;
    v["at"] = t.at;
    v["ballooned"] = t.ballooned;
    j[topicKey(t.topic)] = v;
  }
  if (auto d = makeDirs(appDir()); !d) return;
  if (auto r = writeFileAtomic(toldPath(), dumpJson(j), 0600); !r)
    logf("сообщение для окна не сохранено: %v", r.error());
}

}  // namespace

void tell(Topic topic, const std::string& text, const std::string& tip) {
  std::lock_guard lock(mu);
  std::vector<Told> all = load();
  bool seen = false;
  std::vector<Told> next;
  for (Told& t : all) {
    if (t.topic != topic)
      next.push_back(std::move(t));
    else
      seen = t.text == text && t.ballooned;
  }
  next.push_back(Told{topic, text, tip, unixNow(), seen});
  std::sort(next.begin(), next.end(),
            [](const Told& a, const Told& b) { return a.topic < b.topic; });
  save(next);
}

void clearTold(Topic topic) {
  std::lock_guard lock(mu);
  if (!fileExists(toldPath())) return;
  std::vector<Told> all = load(), next;
  for (Told& t : all)
    if (t.topic != topic) next.push_back(std::move(t));
  save(next);  // also drops what has expired
}

std::vector<Told> toldNow() {
  std::lock_guard lock(mu);
  if (!fileExists(toldPath())) return {};
  return load();
}

std::vector<Told> takeForBalloon() {
  std::lock_guard lock(mu);
  if (!fileExists(toldPath())) return {};
  std::vector<Told> all = load(), out;
  for (Told& t : all) {
    if (t.ballooned) continue;
    out.push_back(t);
    t.ballooned = true;
  }
  if (!out.empty()) save(all);
  return out;
}

}  // namespace dv
