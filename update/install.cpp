// Installation in the old process: the file swap beside the program, the
// hand-over to the new version and the rollback when it does not come online.
#include "core/install.h"

#include <cstdlib>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/utf.h"
#include "build_settings.h"
#include "core/install_system.h"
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
  w.autostart = autostartProgram;
  w.setAutostart = setAutostartProgram;
  w.pointShortcuts = pointShortcuts;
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
  UpdateWorld& w = updateWorld();
  auto pause = [&w] { w.clock->sleep(w.retryPause); };
  if (!gone(old)) (void)removeFile(old);
  // A running program's file can be renamed, though not overwritten.
  if (auto r = renameWhenFree(cur, old, 20, pause); !r) return r;
  // A scanner may hold the program file just written for up to half a minute.
  if (auto r = renameWhenFree(next, cur, 60, pause); !r) {
    // Never left without a program file: the previous one goes back.
    if (gone(cur)) (void)renameWhenFree(old, cur, 20, pause);
    return r;
  }
  return ok();
}

Pending pendingFor(const std::filesystem::path& cur, const release::Manifest& m) {
  const UpdateWorld& w = updateWorld();
  Pending p;
  p.From = w.version;
  p.To = m.Version;
  p.Cur = p.Exe = pathToUtf8(cur);
  p.Prev = pathToUtf8(withSuffix(cur, ".old"));
  p.Kind = "exe";
  p.At = unixNow();
  p.Tries = 0;
  return p;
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
  return pendingFor(cur, m);
}

std::filesystem::path guardFile(const std::filesystem::path& cur) {
  std::filesystem::path name = cur.stem();
  name += "-previous";
  name += cur.extension();
  return cur.parent_path() / name;
}

std::optional<std::filesystem::path> guardedProgram(const std::filesystem::path& self) {
  std::string stem = pathToUtf8(self.stem());
  const std::string tail = "-previous";
  if (stem.size() <= tail.size() || !equalFoldAscii(stem.substr(stem.size() - tail.size()), tail))
    return std::nullopt;
  std::filesystem::path cur =
      self.parent_path() / pathFromUtf8(stem.substr(0, stem.size() - tail.size()));
  cur += self.extension();
  return cur;
}

Result<> placeGuard(const std::filesystem::path& cur) {
  UpdateWorld& w = updateWorld();
  std::filesystem::path guard = guardFile(cur);
  if (!gone(guard)) (void)removeFile(guard);
  // A copy, not a second link: a link of the running program could not be
  // deleted while the version it holds runs again as the program file.
  if (auto c = copyInto(cur, guard, 0755); !c) {
    (void)removeFile(guard);
    return fail(errorf("рядом с программой не записать (%w)", c.error()));
  }
  // Without a Run value (autostart removed, or off in the Task Manager, which
  // leaves the value) the shortcuts are how the program starts.
  auto started = w.autostart();
  if (started && install::samePath(*started, cur)) {
    if (auto r = w.setAutostart(guard); !r) {
      (void)removeFile(guard);
      return fail(r.error());
    }
  }
  if (w.pointShortcuts) w.pointShortcuts(cur, guard);
  return ok();
}

void dropGuard(const std::filesystem::path& cur) {
  // Without a program file the guard is what starts at sign-in: it stays.
  if (gone(cur)) return;
  std::filesystem::path guard = guardFile(cur);
  UpdateWorld& w = updateWorld();
  auto started = w.autostart();
  if (started && install::samePath(*started, guard)) {
    if (auto r = w.setAutostart(cur); !r) {
      logf("обновление: автозапуск не вернулся на %s: %v", pathToUtf8(cur), r.error());
      return;
    }
  }
  if (w.pointShortcuts && !gone(guard)) w.pointShortcuts(guard, cur);
  if (!gone(guard)) (void)removeFile(guard);
}

bool runsAsGuard() { return guardedProgram(updateWorld().programFile()).has_value(); }

void repairProgramFile(const std::filesystem::path& cur) {
  if (!gone(cur)) return;
  // Left between two renames: the previous version first, then what was on its way in.
  for (const char* suffix : {".old", ".bad", ".new"}) {
    std::filesystem::path from = withSuffix(cur, suffix);
    if (gone(from)) continue;
    UpdateWorld& w = updateWorld();
    if (renameWhenFree(from, cur, 20, [&w] { w.clock->sleep(w.retryPause); })) {
      logf("обновление: программа вернулась на место из %s", pathToUtf8(from.filename()));
      return;
    }
  }
}

Result<> installUpdate(Config& cfg, const std::filesystem::path& file, const release::Manifest& m) {
  const UpdateWorld& w = updateWorld();
  pauseWork();
  std::filesystem::path cur = w.programFile();
  auto failed = [&](const Error& e) {
    resumeWork();
    reportUpdateAsync(cfg, w.version, m.Version, "failed", e.message());
    return fail(errorf("версия %s не встала: %w", m.Version, e));
  };
  // Until the new version confirms, sign-in starts this version under a name
  // of its own, which watches the new one: even a new file that cannot run
  // at all comes back at the next sign-in. The record comes before the swap,
  // so a swap cut short is never taken for a finished one.
  if (auto g = placeGuard(cur); !g) return failed(g.error());
  if (auto r = writePending(pendingFor(cur, m)); !r) {
    dropGuard(cur);
    return failed(r.error());
  }
  auto p = swapIn(file, m);
  if (!p) {
    (void)removeFile(pendingPath());
    dropGuard(cur);
    return failed(p.error());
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
  auto back = putPreviousBack(p);
  (void)removeFile(pendingPath());
  (void)markFailed(p.To);
  // Not back: the program file still holds the version that failed, so the
  // Run value and the shortcuts keep starting the guard.
  if (back) dropGuard(pathFromUtf8(p.Cur));
  // The killed new version may hold the instance lock for a moment longer.
  for (int i = 0; i < 10 && !acquireInstance(); ++i) w.clock->sleep(w.retryPause);
  if (auto& hook = windowHooks().showUI) hook();
  resumeWork();
  if (back) {
    tellRolledBack(p, true);
    reportUpdateAsync(cfg, p.From, p.To, "rolled_back", cause.message());
  } else {
    std::string text = format("%v; откат не удался: %v", cause, back.error());
    tellRolledBack(p, false);
    reportUpdateAsync(cfg, p.From, p.To, "failed", text);
  }
  return cause;
}

Result<> putPreviousBack(const Pending& p) {
  auto back = restore(p);
  if (back) return back;
  logf("обновление: прежняя копия не вернулась на место: %v", back.error());
  std::filesystem::path cur = pathFromUtf8(p.Cur);
  std::filesystem::path guard = guardFile(cur);
  if (gone(guard)) return back;
  // The guard is the previous version too: a copy of it takes the place of ".old".
  std::filesystem::path copy = withSuffix(cur, ".previous");
  if (auto c = copyInto(guard, copy, 0755); !c) {
    (void)removeFile(copy);
    return fail(errorf("%v; копия %s не записана: %w", back.error(), pathToUtf8(guard.filename()),
                       c.error()));
  }
  Pending fromGuard = p;
  fromGuard.Prev = pathToUtf8(copy);
  auto again = restore(fromGuard);
  if (!again) {
    (void)removeFile(copy);
    return fail(errorf("%v; из %s тоже не вернулась: %w", back.error(),
                       pathToUtf8(guard.filename()), again.error()));
  }
  logf("обновление: прежняя версия вернулась из %s", pathToUtf8(guard.filename()));
  return ok();
}

Result<> restore(const Pending& p) {
  UpdateWorld& w = updateWorld();
  auto pause = [&w] { w.clock->sleep(w.retryPause); };
  std::filesystem::path cur = pathFromUtf8(p.Cur), prev = pathFromUtf8(p.Prev);
  std::filesystem::path bad = withSuffix(cur, ".bad");
  // Nothing to put back: the current file stays where it is.
  if (gone(prev)) return fail(format("прежней копии %s нет", p.Prev));
  Result<> last = ok();
  for (int attempt = 1; attempt <= 20; ++attempt) {
    if (attempt > 1) pause();
    if (!gone(cur)) {
      if (!gone(bad)) (void)removeFile(bad);
      if (auto r = renameReplace(cur, bad); !r) {
        last = r;
        continue;
      }
    }
    if (auto r = renameReplace(prev, cur); r) {
      (void)removeFile(bad);  // fails while the new version still runs from it
      return ok();
    } else {
      last = r;
    }
    // Never left without a program file between two tries.
    if (gone(cur) && !gone(bad)) (void)renameWhenFree(bad, cur, 20, pause);
  }
  return last;
}

}  // namespace dv
