#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/files.h"
#include "base/process_lock.h"

namespace dv {

ProcessLock::ProcessLock(const std::string&, const std::filesystem::path& lockFile,
                         std::chrono::milliseconds limit) {
  if (lockFile.has_parent_path()) (void)makeDirs(lockFile.parent_path());
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  handle_ = fd;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ProcessLock::~ProcessLock() {
  if (handle_ == -1) return;
  int fd = static_cast<int>(handle_);
  if (locked_) ::flock(fd, LOCK_UN);
  ::close(fd);
}

}  // namespace dv
