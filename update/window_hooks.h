// How the update hand-over reaches the window without knowing it. The
// composition root (app/wiring.cpp) sets the hooks before the command word
// runs; afterwards they are only read. An empty hook (no window) is skipped by
// the caller. Both are called on the installing thread and wait until the
// window thread has done it.
#pragma once

#include <functional>

namespace dv {

struct WindowHooks {
  // Hide the window and the tray icon before the new version takes over.
  std::function<void()> hideUI;
  // Show them again after a hand-over that failed.
  std::function<void()> showUI;
};

WindowHooks& windowHooks();

}  // namespace dv
