// How the chat and notice loops reach the window. The composition root
// (app/wiring.cpp) sets the hooks before the command word runs; afterwards
// they are only read. An empty hook (no window) is skipped by the caller. Both are called on the
// loop's own thread and never wait for the window: the call only posts a message to it.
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

SupportWindowHooks& supportWindowHooks();

}  // namespace dv
