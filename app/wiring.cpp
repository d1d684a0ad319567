/*
 * Connects the subsystems by storing their functions in shared hook objects, and starts the window
 * with the loops that depend on it. The hooks have to be filled before a command runs, since the
 * job loop reaches backup, update and status through them.
 */
#include "app/wiring.h"

#include "backup/backup.h"
#include "drop/hooks.h"
#include "server/hooks.h"
#include "support/loops.h"
#include "support/window_hooks.h"
#include "ui/status.h"
#include "ui/window.h"
#include "update/update.h"
#include "update/window_hooks.h"

namespace dv {

void wireSubsystems() {
  JobLoopHooks& jobs = jobLoopHooks();
  jobs.startBackupLoop = [](Config& cfg) { startBackupLoop(cfg); };
  jobs.startUpdateLoop = [](Config& cfg) { startUpdateLoop(cfg); };
  jobs.confirmUpdate = [](Config& cfg) { confirmUpdate(cfg); };
  jobs.statusPrinters = statusPrinters;
  jobs.statusOnline = statusOnline;
  jobs.statusPrinted = statusPrinted;
  jobs.statusUnpaired = statusUnpaired;

  dropHooks().statusPrinted = statusPrinted;

  WindowHooks& window = windowHooks();
  window.hideUI = hideWindowForHandover;
  window.showUI = unhideWindowAfterHandover;

  SupportWindowHooks& support = supportWindowHooks();
  support.chatReply = postChatReply;
  support.noticeArrived = postNotices;
  // Each subsystem above the job loop adds its lines here.
}

void startWindow(Config& cfg) {
  // Without a window neither loop starts; runSingle ignores the difference and goes on to the job
  // loop.
  if (!startUI(cfg)) return;
  startChatLoop(cfg);
  startNoticeLoop(cfg);
}

}  // namespace dv
