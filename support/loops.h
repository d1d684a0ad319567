// The chat and notices threads, started by the window's start, and their
// hand-over to the window.
#pragma once

#include <atomic>
#include <functional>

#include "core/config.h"
#include "server/clock.h"
#include "support/notices.h"

namespace dv {

// Set by the app to the window's functions before the loops start. Both are
// called on the loop's own thread and must not block (the window posts itself
// a message). Empty: the loop skips the call.
struct SupportHooks {
  // A new chat reply; the argument is the number of unread replies.
  std::function<void(int64_t unread)> chatReplyHook;
  // A batch of notices: its size and its first notice.
  std::function<void(int64_t count, const notice& first)> noticeHook;
};
SupportHooks& supportHooks();

// Only the first start in a process has an effect; the thread runs for the
// rest of the process.
void startChatLoop(Config& cfg);
void startNoticeLoop(Config& cfg);

// The loops themselves, for tests: they run while `running()` holds (checked
// before every poll) on the given clock.
void chatLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running);
void noticeLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running);

}  // namespace dv
