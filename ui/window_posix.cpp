// The Linux build has no window and no tray: the agent prints without them.
#include "base/env.h"
#include "base/format.h"
#include "base/utf.h"
#include "ui/window.h"

namespace dv {

void startUI(Config&) {}

bool showRunning(std::chrono::milliseconds) { return false; }

}  // namespace dv
