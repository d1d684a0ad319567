// The new version's side: counting its starts, watching itself when no old
// process watches, taking itself back, and confirming itself once online.
#include <atomic>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "core/instance.h"
#include "core/log.h"
#include "server/work.h"
#include "update/update.h"

namespace dv {

namespace {

std::atomic<bool> confirmed{false};

std::filesystem::path withSuffix(const std::string& p, const char* suffix) {
  std::filesystem::path out = pathFromUtf8(p);
  out += suffix;
  return out;
}

}  // namespace

void startupUpdate(Config& cfg) {
  UpdateWorld& w = updateWorld();
  // Not inherited by anything this process starts later.
  bool watched = getEnv("DORVANELLE_WATCHDOG") == "1";
  if (hasEnv("DORVANELLE_WATCHDOG")) unsetEnv("DORVANELLE_WATCHDOG");

  auto p = readPending();
  if (!p) return;
  if (p->To != w.version) {
    // Left by an update of another version that never finished.
    if (unixNow() - p->At > 3600) (void)removeFile(pendingPath());
    return;
  }
  p->Tries += 1;
  if (auto r = writePending(*p); !r) logf("обновление: %v", r.error());
  if (watched) return;  // the old process watches this start
  if (p->Tries > 3) {
    selfRollback(cfg, *p, Error("новая версия трижды запускалась и не вышла на связь"));
    return;
  }
  std::thread([&cfg] {
    UpdateWorld& w = updateWorld();
    w.clock->sleep(w.selfWatch);
    auto now = readPending();
    if (now && now->To == w.version)
      selfRollback(
          cfg, *now,
          Error(format("новая версия не вышла на связь за %d мин",
                       std::chrono::duration_cast<std::chrono::minutes>(w.selfWatch).count())));
  }).detach();
}

void selfRollback(Config& cfg, const Pending& p, const Error& cause) {
  UpdateWorld& w = updateWorld();
  logf("обновление: возвращаю %s: %v", p.From, cause);
  pauseWork();
  if (auto r = restore(p); !r) {
    logf("обновление: прежняя копия не вернулась: %v — остаюсь на %s", r.error(), w.version);
    (void)removeFile(pendingPath());
    resumeWork();
    return;
  }
  (void)removeFile(pendingPath());
  (void)markFailed(p.To);
  reportUpdate(cfg, p.From, p.To, "rolled_back", cause.message());
  releaseInstance();
  if (auto child = w.start(p.Exe, {}); !child)
    logf("обновление: прежняя версия не запустилась: %v", child.error());
  w.exit(0);
}

void confirmUpdate(Config& cfg) {
  if (confirmed.exchange(true)) return;
  const UpdateWorld& w = updateWorld();
  auto p = readPending();
  if (!p || p->To != w.version) return;
  if (auto r = removeFile(pendingPath()); !r) {
    logf("обновление: не смог подтвердить версию: %v", r.error());
    return;
  }
  logf("обновление: %s → %s, на связи", p->From, p->To);
  cleanupAfterUpdate(*p);
  reportUpdateAsync(cfg, p->From, p->To, "ok", "");
}

void cleanupAfterUpdate(const Pending& p) {
  for (const char* suffix : {".bad", ".new"}) {
    std::filesystem::path f = withSuffix(p.Cur, suffix);
    std::error_code ec;
    if (std::filesystem::exists(f, ec)) (void)removeFile(f);
  }
  std::error_code ec;
  std::filesystem::remove_all(updateDir(), ec);
}

void resetConfirmForTesting() { confirmed = false; }

}  // namespace dv
