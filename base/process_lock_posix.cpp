// flock() locks vanish with their process, as a dead owner's mutex does; a
// lock file's name stands in for the mutex's.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/files.h"
#include "base/process_lock.h"

namespace dv {

namespace {

// O_CLOEXEC matters here: a flock belongs to the open file, so a started program that inherited
// the descriptor would keep the lock after this process ended. The makeDirs result is dropped
// because a missing directory makes open() fail, and the caller sees that.
int openLockFile(const std::filesystem::path& lockFile) {
  if (lockFile.has_parent_path()) (void)makeDirs(lockFile.parent_path());
  return ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

ProcessLock::ProcessLock(const std::string&, const std::filesystem::path& lockFile,
                         std::chrono::milliseconds limit, Scope) {
  int fd = openLockFile(lockFile);
  if (fd < 0) {
    error_ = osError("open", lockFile, errno);
    return;
  }
  handle_ = fd;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // flock() has no time limit, so a non-blocking try is repeated every 2 ms. The deadline is
    // checked after the try, so a limit of 0 still gets one attempt.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      state_ = State::Held;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      state_ = State::WaitFailed;
      error_ = osError("lock", lockFile, errno);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      state_ = State::Busy;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ProcessLock::~ProcessLock() {
  if (handle_ == -1) return;
  int fd = static_cast<int>(handle_);
  if (locked()) ::flock(fd, LOCK_UN);
  ::close(fd);
}

SessionMark::SessionMark(const std::string&, const std::filesystem::path& lockFile) {
  int fd = openLockFile(lockFile);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close(), which may change it.
    state_ = errno == EWOULDBLOCK ? State::Elsewhere : State::Unavailable;
    ::close(fd);
    return;
  }
  // The open descriptor is the mark; closing it in the destructor drops the lock.
  handle_ = fd;
  state_ = State::Ours;
}

SessionMark::~SessionMark() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

}  // namespace dv
