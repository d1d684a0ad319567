/*
 * Wraps a process handle as a Child: wait blocks on the handle and reads the exit code once the
 * process has ended.
 */
#include <windows.h>

#include "core/instance.h"
#include "update/update.h"

namespace dv {

namespace {

class WinChild final : public Child {
 public:
  explicit WinChild(HANDLE h) : h_(h) {}
  // The object owns the handle and closes it; the process itself runs on.
  ~WinChild() override { CloseHandle(h_); }
  std::optional<int> wait(std::chrono::milliseconds limit) override {
    if (WaitForSingleObject(h_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(h_, &code);
    return static_cast<int>(code);
  }
  // Termination may finish after this returns, so a caller waits again.
  void kill() override { TerminateProcess(h_, 1); }

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<Child> adoptChild(const ProcessHandle& h) {
  return std::unique_ptr<Child>(new WinChild(reinterpret_cast<HANDLE>(h.handle)));
}

}  // namespace dv
