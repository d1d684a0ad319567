// The work lock: one print at a time inside this process (a server job or a
// dropped file), and the pause flag that keeps new prints from starting while
// an update is installed or the agent exits.
#pragma once

#include <atomic>
#include <mutex>

namespace dv {

std::mutex& workLock();
extern std::atomic<bool> workPaused;

// Sets workPaused, then waits for the print in progress and keeps workLock.
void pauseWork();
// Releases workLock, then clears workPaused.
void resumeWork();

}  // namespace dv
