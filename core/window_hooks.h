// How the update hand-over reaches the window without knowing it: the window
// sets these when it starts; until then (and with no window at all) they are
// empty and the callers go on without it.
#pragma once

#include <functional>

namespace dv {

struct WindowHooks {
  // Hide the window and the tray icon before the new version takes over; waits
  // until the window thread has done it. Called by the update installation.
  std::function<void()> hideUI;
  // Show them again after a hand-over that failed; waits likewise.
  std::function<void()> showUI;
};

inline WindowHooks& windowHooks() {
  static WindowHooks hooks;
  return hooks;
}

inline void hideUIHook() {
  if (auto& h = windowHooks().hideUI) h();
}
inline void showUIHook() {
  if (auto& h = windowHooks().showUI) h();
}

}  // namespace dv
