// Installation in the old process: the file swap beside the program, the
// hand-over to the new version and the rollback when it does not come online.
#include <cstdlib>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "build_settings.h"
#include "core/instance.h"
#include "core/log.h"
#include "server/work.h"
#include "update/update.h"
#include "update/window_hooks.h"

namespace dv {

namespace {

UpdateWorld makeWorld() {
  UpdateWorld w;
  w.start = startBackground;
  // No static destructors: other threads of the agent still run.
  w.exit = [](int status) { std::_Exit(status); };
  w.programFile = [] {
    std::filesystem::path p = runningProgramFile();
    std::error_code ec;
    auto resolved = std::filesystem::canonical(p, ec);
    return ec ? p : resolved;
  };
  w.key = release::updatePub();
  w.version = build::kVersion;
  w.platform = build::kPlatform;
  return w;
}

std::filesystem::path withSuffix(const std::filesystem::path& p, const char* suffix) {
  std::filesystem::path out = p;
  out += suffix;
  return out;
}

bool gone(const std::filesystem::path& p) {
  std::error_code ec;
  return !std::filesystem::exists(p, ec) && !ec;
}

// The record is gone or names another version: the new version confirmed.
bool confirmedBy(const Pending& p) {
  auto now = readPending();
  return !now || now->To != p.To;
}

}  // namespace

UpdateWorld& updateWorld() {
  static UpdateWorld w = makeWorld();
  return w;
}

Result<> copyInto(const std::filesystem::path& source, const std::filesystem::path& target,
                  int perm) {
  auto in = File::open(source, File::Mode::Read);
  if (!in) return fail(in.error());
  auto out = File::open(target, File::Mode::Truncate, perm);
  if (!out) return fail(out.error());
  std::string buf(1 << 16, '\0');
  for (;;) {
    auto n = in->read(buf.data(), buf.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    if (auto w = out->write(std::string_view(buf.data(), *n)); !w) return w;
  }
  if (auto s = out->sync(); !s) return s;
  return out->close();
}

Result<> replaceFile(const std::filesystem::path& next, const std::filesystem::path& cur,
                     const std::filesystem::path& old) {
  if (!gone(old)) (void)removeFile(old);
  // A running program's file can be renamed, though not overwritten.
  if (auto r = renameReplace(cur, old); !r) return r;
  if (auto r = renameReplace(next, cur); !r) {
    (void)renameReplace(old, cur);
    return r;
  }
  return ok();
}

Result<Pending> swapIn(const std::filesystem::path& file, const release::Manifest& m) {
  const UpdateWorld& w = updateWorld();
  std::filesystem::path cur = w.programFile();
  std::filesystem::path next = withSuffix(cur, ".new"), old = withSuffix(cur, ".old");
  if (auto c = copyInto(file, next, 0755); !c) {
    (void)removeFile(next);
    return fail(errorf("рядом с программой не записать (%w)", c.error()));
  }
  if (auto r = replaceFile(next, cur, old); !r) {
    (void)removeFile(next);
    return fail(r.error());
  }
  Pending p;
  p.From = w.version;
  p.To = m.Version;
  p.Cur = p.Exe = pathToUtf8(cur);
  p.Prev = pathToUtf8(old);
  p.Kind = "exe";
  p.At = unixNow();
  p.Tries = 0;
  return p;
}

Result<> installUpdate(Config& cfg, const std::filesystem::path& file, const release::Manifest& m) {
  const UpdateWorld& w = updateWorld();
  pauseWork();
  auto p = swapIn(file, m);
  if (!p) {
    resumeWork();
    reportUpdateAsync(cfg, w.version, m.Version, "failed", p.error().message());
    return fail(errorf("версия %s не встала: %w", m.Version, p.error()));
  }
  (void)removeFile(file);
  logf("обновление: %s → %s поставлено, запускаю новую версию и жду её на связи", w.version,
       m.Version);
  return handoff(cfg, *p);
}

Result<> handoff(Config& cfg, const Pending& p) {
  UpdateWorld& w = updateWorld();
  if (auto r = writePending(p); !r) return fail(rollback(cfg, p, r.error()));
  if (auto& hook = windowHooks().hideUI) hook();
  releaseInstance();
  auto child = w.start(p.Exe, {{"DORVANELLE_WATCHDOG", "1"}, {"DORVANELLE_QUIET", "1"}});
  if (!child)
    return fail(rollback(cfg, p, errorf("новая версия не запустилась: %w", child.error())));

  // Three signals at once: the child's end (the wait returns early), the
  // record looked at every watchEvery, and the overall limit.
  const auto deadline = w.clock->now() + w.handoffLimit;
  for (;;) {
    std::optional<int> status = (*child)->wait(w.watchEvery);
    if (status) {
      if (confirmedBy(p)) {
        w.exit(0);
        return ok();
      }
      return fail(rollback(
          cfg, p,
          Error(format("новая версия закрылась, не выйдя на связь: exit status %d", *status))));
    }
    if (confirmedBy(p)) {
      logf("обновление: версия %s на связи, прежняя закрывается", p.To);
      w.exit(0);
      return ok();
    }
    if (w.clock->now() >= deadline) {
      (*child)->kill();
      for (int i = 0; i < 15 && !(*child)->wait(w.watchEvery); ++i) {
      }
      return fail(rollback(
          cfg, p,
          Error(format("новая версия не вышла на связь за %d мин",
                       std::chrono::duration_cast<std::chrono::minutes>(w.handoffLimit).count()))));
    }
  }
}

Error rollback(Config& cfg, const Pending& p, const Error& cause) {
  UpdateWorld& w = updateWorld();
  logf("обновление: откат на %s: %v", p.From, cause);
  if (auto r = restore(p); !r)
    logf("обновление: прежняя копия не вернулась на место: %v", r.error());
  (void)removeFile(pendingPath());
  (void)markFailed(p.To);
  // The killed new version may hold the instance lock for a moment longer.
  for (int i = 0; i < 10 && !acquireInstance(); ++i) w.clock->sleep(w.retryPause);
  if (auto& hook = windowHooks().showUI) hook();
  resumeWork();
  reportUpdateAsync(cfg, p.From, p.To, "rolled_back", cause.message());
  return cause;
}

Result<> restore(const Pending& p) {
  UpdateWorld& w = updateWorld();
  std::filesystem::path cur = pathFromUtf8(p.Cur), prev = pathFromUtf8(p.Prev);
  std::filesystem::path bad = withSuffix(cur, ".bad");
  Result<> last = ok();
  for (int attempt = 1; attempt <= 20; ++attempt) {
    if (attempt > 1) w.clock->sleep(w.retryPause);
    if (!gone(bad)) (void)removeFile(bad);
    if (auto r = renameReplace(cur, bad); !r && !gone(cur)) {
      last = r;
      continue;
    }
    if (auto r = renameReplace(prev, cur); !r) {
      last = r;
      continue;
    }
    (void)removeFile(bad);
    return ok();
  }
  return last;
}

}  // namespace dv
