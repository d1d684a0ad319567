// Calls from the job loop into the parts that sit above it (the status lines
// and tray tip, the update and backup loops). The composition root
// (app/wiring.cpp) sets them before the job loop starts; afterwards they are
// only read. All run on the job loop's thread and must not block: a hook that
// has slow work to do hands it to a thread of its own. An empty hook means the
// part is not there and the call is skipped.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/timefmt.h"
#include "core/config.h"
#include "printers/printers.h"

namespace dv {

struct JobLoopHooks {
  std::function<void(const std::vector<PrinterInfo>&)> statusPrinters;
  // None: the last poll went through.
  std::function<void(const std::optional<Error>&)> statusOnline;
  std::function<void(SystemTime)> statusPrinted;
  // True while the loop waits for a pairing.
  std::function<void(bool)> statusUnpaired;
  // A successful poll after an update confirms the new version.
  std::function<void(Config&)> confirmUpdate;
  std::function<void(Config&)> startUpdateLoop;
  std::function<void(Config&)> startBackupLoop;
};

JobLoopHooks& jobLoopHooks();

}  // namespace dv
