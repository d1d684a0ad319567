/*
 * Wraps a process id as a Child whose end is found by polling waitpid every 20 ms.
 */
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "core/instance.h"
#include "update/update.h"

namespace dv {

namespace {

class PosixChild final : public Child {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  std::optional<int> wait(std::chrono::milliseconds limit) override {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      // The call that returns a status also reaps the child. Death by a signal gives 128 plus its
      // number, so SIGKILL (9) reads as 137.
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Tested after waitpid, so even a zero limit checks once.
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void kill() override { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_;
};

}  // namespace

std::unique_ptr<Child> adoptChild(const ProcessHandle& h) {
  return std::unique_ptr<Child>(new PosixChild(static_cast<pid_t>(h.pid)));
}

}  // namespace dv
