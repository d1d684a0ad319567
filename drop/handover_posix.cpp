#include "base/console.h"
#include "drop/handover.h"

namespace dv {

bool notifyRunning(std::string_view) { return false; }

void dropBox(std::string_view text, bool) { printLine({text}); }

}  // namespace dv
