// How the chat and notice loops reach the window. The window sets the hooks
// when it starts, before it starts the loops; an empty hook (no window) is
// skipped by the caller. Both are called on the loop's own thread and never
// wait for the window: the call only posts a message to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/notices.h"

namespace dv {

struct SupportWindowHooks {
  // A new chat reply arrived: the window shows its balloon.
  std::function<void()> chatReply;
  // A batch of `count` new notices arrived, `first` the first of them.
  std::function<void(int count, const notice& first)> noticeArrived;
};

inline SupportWindowHooks& supportWindowHooks() {
  static SupportWindowHooks hooks;
  return hooks;
}

}  // namespace dv
