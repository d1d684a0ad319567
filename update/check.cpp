// The update check, the download of a release and the reports to the server.
#include <mutex>
#include <random>
#include <thread>

#include "base/console.h"
#include "base/download.h"
#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf.h"
#include "build_settings.h"
#include "core/log.h"
#include "server/call.h"
#include "update/update.h"

namespace dv {

namespace {

std::mutex& updateLock() {
  static std::mutex mu;
  return mu;
}

// A copy for a background task, which may outlive the caller's record.
Config copyForTask(const Config& cfg) {
  Config c;
  c.Server = cfg.Server;
  c.setAuth(cfg.token(), cfg.device());
  return c;
}

struct UpdateAnswer {
  std::optional<release::Manifest> manifest;
};

CallResult askServer(const Config& cfg, UpdateAnswer& out) {
  const UpdateWorld& w = updateWorld();
  Json body = Json::object();
  body["version"] = w.version;
  body["platform"] = w.platform;
  return call(cfg, "/agent/update", dumpJson(body), [&](std::string_view text) -> Result<> {
    auto j = parseJson(text);
    if (!j) return fail(j.error());
    const Json* u = j->is_object() ? jsonField(*j, "update") : nullptr;
    if (!u || u->is_null()) return ok();
    auto m = release::parseManifest(dumpJson(*u));
    if (!m) return fail(m.error());
    out.manifest = std::move(*m);
    return ok();
  });
}

// A version names a file in the update folder: only characters that cannot
// lead out of it.
bool plainVersion(std::string_view v) {
  if (v.empty() || v.find("..") != std::string_view::npos) return false;
  for (char c : v)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
          c == '-' || c == '+' || c == '_'))
      return false;
  return true;
}

// DORVANELLE_UPDATE_FIRST_CHECK (seconds) can only bring the first check
// closer: the end-to-end tests do not wait a minute for it.
std::chrono::milliseconds firstCheck() {
  std::chrono::milliseconds limit = updateWorld().firstCheck;
  std::string v = getEnv("DORVANELLE_UPDATE_FIRST_CHECK");
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 6)
    return limit;
  return std::min(limit, std::chrono::milliseconds(std::stoll(v) * 1000));
}

void updateLoop(Config& cfg) {
  UpdateWorld& w = updateWorld();
  std::mt19937_64 rng{std::random_device{}()};
  w.clock->sleep(firstCheck());
  for (;;) {
    if (auto r = checkUpdate(cfg, false); !r) logf("обновление: %v", r.error());
    std::uniform_int_distribution<int64_t> extra(0, 30 * 60 * 1000 - 1);
    w.clock->sleep(std::chrono::hours(4) + std::chrono::milliseconds(extra(rng)));
  }
}

}  // namespace

void startUpdateLoop(Config& cfg) {
  static std::once_flag once;
  std::call_once(once, [&cfg] {
    std::thread([&cfg] {
      try {
        updateLoop(cfg);
      } catch (const std::exception& e) {
        logf("обновление: проверка остановилась: %s (печать идёт и без неё)", e.what());
      } catch (...) {
        logf("обновление: проверка остановилась (печать идёт и без неё)");
      }
    }).detach();
  });
}

Result<> checkUpdate(Config& cfg, bool manual) {
  std::unique_lock lock(updateLock(), std::try_to_lock);
  if (!lock.owns_lock()) return ok();
  const UpdateWorld& w = updateWorld();

  const auto& key = w.key;
  if (!key) return fail("в эту сборку не вшит ключ обновлений, обновляюсь только вручную");

  if (auto p = readPending()) {
    // An unpaired agent never polls: its new version proves itself here.
    if (p->To == w.version && cfg.token().empty()) {
      UpdateAnswer ignored;
      if (askServer(cfg, ignored)) confirmUpdate(cfg);
    }
    return ok();
  }

  UpdateAnswer answer;
  if (auto r = askServer(cfg, answer); !r) return fail(*r.error);
  if (!answer.manifest) {
    if (manual) printLine({"Обновлений нет, стоит последняя версия", w.version});
    return ok();
  }
  const release::Manifest& m = *answer.manifest;
  if (!manual && recentlyFailed(m.Version)) return ok();
  if (auto c = release::Check(key, w.platform, w.version, m); !c) {
    if (!c.error().is(release::errNotNewer))
      reportUpdateAsync(cfg, w.version, m.Version, "failed", c.error().message());
    return fail(c.error());
  }
  auto file = downloadUpdate(cfg, m);
  if (!file) return fail(file.error());
  if (!manual) return installUpdate(cfg, *file, m);
  writeStdout(
      format("Есть версия %s, файл скачан и проверен: подпись и sha256 сходятся. Поставится сама в "
             "фоне.\n",
             m.Version));
  return ok();
}

Result<std::filesystem::path> downloadUpdate(const Config& cfg, const release::Manifest& m) {
  if (!plainVersion(m.Version))
    return fail(format("обновление %q: в версии недопустимые знаки", m.Version));
  std::string url = m.URL.starts_with("/") ? cfg.Server + m.URL : m.URL;
  if (auto d = makeDirs(updateDir()); !d) return fail(d.error());
  std::filesystem::path target =
      updateDir() / pathFromUtf8("Dorvanelle-" + m.Version + ".download");
  if (auto r = fetchResume(url, target, m.Size); !r)
    return fail(errorf("обновление %s не скачалось: %w", m.Version, r.error()));
  auto digest = fileSHA256(target);
  if (!digest) return fail(digest.error());
  if (!equalFoldAscii(*digest, m.SHA256)) {
    (void)removeFile(target);
    return fail(format("файл обновления %s не сходится с подписью (sha256 %s) — удалён", m.Version,
                       *digest));
  }
  return target;
}

void reportUpdate(const Config& cfg, const std::string& from, const std::string& to,
                  const std::string& status, const std::string& error) {
  Json body = Json::object();
  body["from"] = from;
  body["to"] = to;
  body["status"] = status;
  body["error"] = error;
  std::string text = dumpJson(body);
  for (int n = 1; n <= 3; ++n) {
    if (call(cfg, "/agent/update/report", text)) return;
    if (n < 3) updateWorld().clock->sleep(std::chrono::seconds(5 * n));
  }
}

void reportUpdateAsync(const Config& cfg, const std::string& from, const std::string& to,
                       const std::string& status, const std::string& error) {
  std::thread([c = copyForTask(cfg), from, to, status, error] {
    reportUpdate(c, from, to, status, error);
  }).detach();
}

}  // namespace dv
