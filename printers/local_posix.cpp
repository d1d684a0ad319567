// The printers of this computer on Linux: device paths (a USB printer's
// character device such as /dev/usb/lp0). Serial ports, USB interfaces by key
// and print queues are Windows things.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/files.h"
#include "base/format.h"
#include "printers/printers.h"
#include "printers/transport.h"

namespace dv {
namespace {

using Clock = std::chrono::steady_clock;

Error systemError(int code) { return Error(systemErrorText(code)); }

// A device whose reader went away raises SIGPIPE, which would end the program:
// it is held back on this thread for the write and taken off again afterwards.
class HoldSigpipe {
 public:
  HoldSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  HoldSigpipe(const HoldSigpipe&) = delete;
  HoldSigpipe& operator=(const HoldSigpipe&) = delete;
  ~HoldSigpipe() {
    if (!wasPending_) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec zero{};
      while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
  bool wasPending_ = false;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> printLocal(const Config&, std::string_view kind, std::string_view address,
                               std::string_view, std::string_view data) {
  if (kind == "dev") {
    auto r = writeDevice(address, data, 0);
    if (!r) return fail(r.error());
    return std::string();
  }
  return fail(Error("на этой системе такой порт не поддерживается"));
}

// The speed is not applied here: serial ports are reached only in the Windows build.
Result<> writeDevice(std::string_view path, std::string_view data, int,
                     std::chrono::milliseconds writeLimit) {
  // Non-blocking, so that neither the open (a FIFO without a reader) nor a
  // write (a printer that is off) can wait past the limit.
  Fd dev(::open(std::string(path).c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (dev.get() < 0) return fail(errorf("порт занят или недоступен: %w", systemError(errno)));
  HoldSigpipe hold;

  while (!data.empty()) {
    auto deadline = Clock::now() + writeLimit;
    ssize_t n;
    for (;;) {
      n = ::write(dev.get(), data.data(), data.size());
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        n = 0;
        break;
      }
      pollfd p{dev.get(), POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
        return fail(errorf("запись в принтер: %w", systemError(errno)));
    }
    if (n < 0) return fail(errorf("запись в принтер: %w", systemError(errno)));
    if (n == 0) return fail(Error("принтер не принимает данные"));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

}  // namespace dv
