/*
 * Pairs a pause flag with one process-wide mutex, which must be locked and unlocked on the same
 * thread.
 */
#include "server/work.h"

namespace dv {

std::mutex& workLock() {
  static std::mutex mu;
  return mu;
}

std::atomic<bool> workPaused{false};

void pauseWork() {
  workPaused = true;
  workLock().lock();
}

void resumeWork() {
  workLock().unlock();
  workPaused = false;
}

}  // namespace dv
