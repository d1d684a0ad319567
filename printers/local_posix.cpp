// The printers of this computer on Linux: device paths (a USB printer's
// character device such as /dev/usb/lp0). Serial ports, USB interfaces by key
// and print queues are Windows things.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

#include "printers/device.h"
#include "printers/printers.h"
#include "printers/transport.h"

namespace dv {
namespace {

using Clock = std::chrono::steady_clock;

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

// A device path, non-blocking, so that neither the open (a FIFO without a
// reader) nor a write (a printer that is off) can wait past the limit.
class PosixDevice final : public DevicePort {
 public:
  explicit PosixDevice(std::string path) : path_(std::move(path)) {}
  PosixDevice(const PosixDevice&) = delete;
  PosixDevice& operator=(const PosixDevice&) = delete;
  ~PosixDevice() override {
    if (fd_ >= 0) ::close(fd_);
  }

  DeviceFailure open() override {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd_ < 0 ? DeviceFailure{errno} : DeviceFailure{};
  }

  DeviceFailure writeSome(std::string_view data, std::chrono::milliseconds stall,
                          size_t& taken) override {
    auto deadline = Clock::now() + stall;
    for (;;) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n >= 0) {
        taken = static_cast<size_t>(n);
        return {};
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return {errno};
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        taken = 0;
        return {};
      }
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return {errno};
    }
  }

  void pause(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

Result<std::string> printLocal(const Config&, std::string_view kind, std::string_view address,
                               std::string_view, printStream& data, const Taken& taken) {
  if (kind == "dev") {
    auto r = writeDevice(address, data, 0, std::chrono::milliseconds(30000), taken);
    if (!r) return fail(r.error());
    return std::string();
  }
  return fail(Error("на этой системе такой порт не поддерживается"));
}

// The speed is not applied here: serial ports are reached only in the Windows build.
Result<> writeDevice(std::string_view path, std::string_view data, int baud,
                     std::chrono::milliseconds stall, const Taken& taken) {
  wholeData whole(data);
  return writeDevice(path, whole, baud, stall, taken);
}

Result<> writeDevice(std::string_view path, printStream& data, int, std::chrono::milliseconds stall,
                     const Taken& taken) {
  PosixDevice dev{std::string(path)};
  HoldSigpipe hold;
  return writeToDevice(dev, data, stall, taken);
}

}  // namespace dv
