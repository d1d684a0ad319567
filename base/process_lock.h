// A lock shared by the processes of one user: a named mutex on Windows
// ("Local\" + name), an flock()ed file beside the guarded data on Linux.
// Held from construction to destruction, by the constructing thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace dv {

class ProcessLock {
 public:
  // Waits at most `limit`; when the lock cannot be had in time (or at all) the
  // caller goes on without it: locked() tells.
  ProcessLock(const std::string& name, const std::filesystem::path& lockFile,
              std::chrono::milliseconds limit = std::chrono::seconds(10));
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;
  bool locked() const { return locked_; }

 private:
  intptr_t handle_ = -1;
  bool locked_ = false;
};

}  // namespace dv
