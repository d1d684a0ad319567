// Calls from the job loop into parts of the agent that sit on top of it (the
// status lines and tray tip, the update and backup loops). Each is empty until
// the part that provides it sets it, before the job loop starts; they are only
// read afterwards.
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
