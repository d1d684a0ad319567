/*
 * Runs each task on a detached thread, counting it before that thread exists, so a waitAll right
 * after start already waits for it.
 */
#include "base/task_group.h"

#include <thread>

namespace dv {

void TaskGroup::start(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard lock(mu_);
    --running_;
    done_.notify_all();
  }).detach();
}

bool TaskGroup::waitAll(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return done_.wait_for(lock, limit, [this] { return running_ == 0; });
}

}  // namespace dv
