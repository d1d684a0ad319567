// The chat and notices threads, started by the window's start; they reach
// the window through supportWindowHooks().
#pragma once

#include <atomic>
#include <functional>

#include "base/clock.h"
#include "core/config.h"
#include "support/notices.h"
#include "support/window_hooks.h"

namespace dv {

// Only the first start in a process has an effect; the thread runs for the
// rest of the process.
void startChatLoop(Config& cfg);
void startNoticeLoop(Config& cfg);

// The loops themselves, for tests: they run while `running()` holds (checked
// before every poll) on the given clock.
void chatLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running);
void noticeLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running);

}  // namespace dv
