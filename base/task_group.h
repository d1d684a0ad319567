// Short tasks on threads of their own that a one-shot command waits for
// before the process ends (outcome reports to the server, for instance).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace dv {

class TaskGroup {
 public:
  // Runs task on a detached thread; the group counts it until it returns.
  void start(std::function<void()> task);
  // Waits until every started task has returned; false when limit passed first.
  bool waitAll(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable done_;
  int running_ = 0;
};

}  // namespace dv
