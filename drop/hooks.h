// Calls from the printing of dropped files into the parts that sit above it
// (the status lines). The composition root (app/wiring.cpp) sets them before
// the command word runs; afterwards they are only read. They run on the thread
// that prints (the batch worker, or the main thread of a command-line print)
// and must not block. An empty hook means the part is not there and the call
// is skipped.
#pragma once

#include <functional>

#include "base/timefmt.h"

namespace dv {

struct DropHooks {
  // A file was printed at that time.
  std::function<void(SystemTime)> statusPrinted;
};

DropHooks& dropHooks();

}  // namespace dv
