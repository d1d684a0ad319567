// The new version's side: counting its starts, watching itself when no old
// process watches, taking itself back, and confirming itself once online.
#include <atomic>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/instance.h"
#include "core/log.h"
#include "core/told.h"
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

// An update that is over: the new version that a restore moved aside, and the
// guard file with the Run value on it. Either may still be in use for a moment
// by a process that is ending.
void sweepAfterUpdate(const std::filesystem::path& cur) {
  auto sweep = [cur] {
    dropGuard(cur);
    std::filesystem::path bad = cur;
    bad += ".bad";
    std::error_code ec;
    if (std::filesystem::exists(bad, ec)) (void)removeFile(bad);
    return !fileExists(bad) && !fileExists(guardFile(cur));
  };
  if (sweep()) return;
  std::thread([sweep] {
    for (int i = 0; i < 60 && !sweep(); ++i) std::this_thread::sleep_for(std::chrono::seconds(2));
  }).detach();
}

bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto x = fileSHA256(a), y = fileSHA256(b);
  return x && y && *x == *y;
}

// This process is the previous version, started at sign-in under the guard
// name. With a swap that was not confirmed it watches the new version as the
// hand-over does; then (or with nothing to watch) it points the Run value back
// at the program file, starts that and ends.
void guardStart(Config& cfg, std::optional<Pending> p, const std::filesystem::path& self,
                const std::filesystem::path& cur) {
  UpdateWorld& w = updateWorld();
  bool live = p && p->To != w.version && !sameContent(self, cur);
  if (p && !live) (void)removeFile(pendingPath());
  if (live) {
    logf("обновление: версия %s не подтвердилась, запускаю её под присмотром %s", p->To, w.version);
    pauseWork();
    if (handoff(cfg, *p)) return;  // confirmed: this process has ended
    // The program file still holds the version that failed (the rollback
    // then keeps the guard): never start it; this process stays the agent,
    // and sign-in keeps starting the guard.
    if (fileExists(self) && !sameContent(self, cur)) {
      logf("обновление: остаюсь на %s из %s", w.version, pathToUtf8(self.filename()));
      return;
    }
  }
  dropGuard(cur);
  releaseInstance();
  if (auto child = w.start(pathToUtf8(cur), {}); !child) {
    logf("обновление: прежняя версия не запустилась: %v", child.error());
    (void)w.setAutostart(guardFile(cur));
    (void)acquireInstance();
    return;  // this process stays the agent
  }
  waitUpdateReports(std::chrono::seconds(30));
  pauseWork();  // nothing prints while this process ends
  w.exit(0);
}

}  // namespace

void startupUpdate(Config& cfg) {
  UpdateWorld& w = updateWorld();
  // Not inherited by anything this process starts later.
  bool watched = getEnv("DORVANELLE_WATCHDOG") == "1";
  if (hasEnv("DORVANELLE_WATCHDOG")) unsetEnv("DORVANELLE_WATCHDOG");

  std::filesystem::path self = w.programFile();
  auto guarded = guardedProgram(self);
  auto p = readPending();
  std::filesystem::path cur = p ? pathFromUtf8(p->Cur) : guarded ? *guarded : self;
  // First thing: a program file that a cut-short rename took away comes back.
  repairProgramFile(cur);
  if (guarded) {
    guardStart(cfg, p, self, cur);
    return;
  }
  if (!p) {
    sweepAfterUpdate(cur);
    return;
  }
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
  std::filesystem::path cur = pathFromUtf8(p.Cur);
  if (auto r = putPreviousBack(p); !r) {
    logf("обновление: прежняя копия не вернулась: %v — остаюсь на %s", r.error(), w.version);
    (void)removeFile(pendingPath());
    dropGuard(cur);
    resumeWork();
    return;
  }
  (void)removeFile(pendingPath());
  (void)markFailed(p.To);
  dropGuard(cur);
  tellRolledBack(p, true);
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
  clearTold(Topic::Update);
  cleanupAfterUpdate(*p);
  sweepAfterUpdate(pathFromUtf8(p->Cur));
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

void guardDropStart() {
  UpdateWorld& w = updateWorld();
  if (!runsAsGuard() || !readPending() || instanceRunning()) return;
  if (auto child = w.start(pathToUtf8(w.programFile()), {}); !child)
    logf("обновление: не запустил присмотр за обновлением: %v", child.error());
}

void resetConfirmForTesting() { confirmed = false; }

}  // namespace dv
