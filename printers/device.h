// The device write loop behind writeDevice, written once: the stall limit, the
// retries of a device that is not ready yet, and the messages. Each system
// gives the open and one bounded write (local_posix.cpp, local_win.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "printers/printers.h"

namespace dv {

// A system error of the device; `notReady` marks the one error that is tried
// again (ERROR_NOT_READY on Windows, which a USB printer waking from selective
// suspend gives once or twice).
struct DeviceFailure {
  long code = 0;
  bool notReady = false;
  explicit operator bool() const { return code != 0; }
};

class DevicePort {
 public:
  virtual ~DevicePort() = default;
  // Opens the device and sets it up for writing.
  virtual DeviceFailure open() = 0;
  // Writes from the start of `data` and waits at most `stall` for the device
  // to take anything; `taken` is 0 when it took nothing in that time.
  virtual DeviceFailure writeSome(std::string_view data, std::chrono::milliseconds stall,
                                  size_t& taken) = 0;
  virtual void pause(std::chrono::milliseconds d) = 0;
};

inline constexpr int kNotReadyRetries = 3;
inline constexpr std::chrono::milliseconds kNotReadyPause{300};

// Whether a failed open or write is tried again: only a not-ready device, only
// while no byte of the job has gone out (so nothing can print twice), and at
// most kNotReadyRetries times.
bool retryNotReady(const DeviceFailure& f, size_t sent, int retriesSoFar);

// Opens the port and writes all of `data`; fails when the device takes no
// byte for `stall`.
// `taken`, when given, hears the bytes taken so far after each write.
Result<> writeToDevice(DevicePort& port, std::string_view data, std::chrono::milliseconds stall,
                       const Taken& taken = {});
Result<> writeToDevice(DevicePort& port, printStream& data, std::chrono::milliseconds stall,
                       const Taken& taken = {});

}  // namespace dv
