/*
 * Runs the periodic backup check on a detached thread and reports outcomes to the server. Each
 * turn asks backupNow for a check and sleeps for the time it returns.
 */
#include <atomic>
#include <exception>
#include <new>
#include <thread>

#include "backup/backup.h"
#include "base/format.h"
#include "base/json.h"
#include "core/log.h"
#include "server/call.h"
#include "server/features.h"

namespace dv {

void backupTaken(const Config& cfg, const std::string& name, bool ok, const std::string& error,
                 Clock& clock) {
  std::string body = format("{\"name\":%s,\"ok\":%s,\"error\":%s}", jsonQuote(name),
                            ok ? "true" : "false", jsonQuote(error));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (call(cfg, "/agent/backup/taken", body)) return;
    // Waits 10 s after the first failure and 20 s after the second; the third ends the attempts
    // without a wait.
    if (attempt < 3) clock.sleep(std::chrono::seconds(10 * attempt));
  }
}

std::chrono::seconds backupLoopTurn(Config& cfg) {
  using std::chrono::seconds;
  if (!hasFeature("backup")) return seconds(600);
  BackupCheck check = backupNow(cfg);
  if (check.error) logf("копия: %v", *check.error);
  // A wait of zero would make the loop spin, so it becomes 600 s.
  return check.wait.count() > 0 ? check.wait : seconds(600);
}

void startBackupLoop(Config& cfg) {
  static std::atomic<bool> started{false};
  // exchange returns the old value, so even with simultaneous calls one caller alone sees false
  // and starts the thread.
  if (started.exchange(true)) return;
  // The thread holds cfg by reference, so cfg must outlive it.
  std::thread([&cfg] {
    try {
      Clock& clock = systemClock();
      clock.sleep(std::chrono::seconds(20));
      for (;;) {
        std::chrono::seconds wait{600};
        // Running out of memory costs one turn, and wait keeps its 600 s; other exceptions reach
        // the outer handlers and end the loop.
        try {
          wait = backupLoopTurn(cfg);
        } catch (const std::bad_alloc&) {
          logf("копия: %v", errOutOfMemory);
        }
        clock.sleep(wait);
      }
    } catch (const std::exception& e) {
      logf("копия остановилась: %s (печать идёт и без неё)", e.what());
    } catch (...) {
      logf("копия остановилась (печать идёт и без неё)");
    }
  }).detach();
}

}  // namespace dv
