// The Linux build keeps the same rules with lock files in the data folder:
// flock() locks vanish with their process, as a dead owner's mutex does.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/files.h"
#include "core/instance.h"
#include "core/log.h"
#include "core/paths.h"

namespace dv {

namespace {

int instanceFd = -1;

int openLock(const char* name) {
  (void)makeDirs(appDir());
  return ::open((appDir() / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

bool acquireInstance() {
  if (instanceFd >= 0) return true;
  int fd = openLock("instance.lock");
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return errno != EWOULDBLOCK;
  }
  instanceFd = fd;
  return true;
}

bool instanceRunning() {
  if (instanceFd >= 0) return false;
  if (!acquireInstance()) return true;
  releaseInstance();
  return false;
}

void releaseInstance() {
  if (instanceFd >= 0) {
    ::close(instanceFd);
    instanceFd = -1;
  }
}

Result<> withPrintLock(std::chrono::milliseconds limit, const std::function<Result<>()>& print) {
  int fd = openLock("print.lock");
  if (fd < 0) {
    logf("замок принтера не создан: %v — печатаю без него", Error(systemErrorText(errno)));
    return print();
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return print();
    if (errno != EWOULDBLOCK && errno != EINTR) return print();
    if (std::chrono::steady_clock::now() >= deadline) return fail(errPrinterBusy);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace dv
