/*
 * Sends a print job to a device in two stages: opening it, then writing the stream piece by piece.
 * Both stages ask the same rule whether a failure may be retried, but each counts its own retries.
 */
#include "printers/device.h"

#include "base/files.h"
#include "base/format.h"
#include "printers/problem.h"
#include "printers/transport.h"

namespace dv {
bool retryNotReady(const DeviceFailure& f, size_t sent, int retriesSoFar) {
  return f.notReady && sent == 0 && retriesSoFar < kNotReadyRetries;
}

Result<> writeToDevice(DevicePort& port, std::string_view data, std::chrono::milliseconds stall,
                       const Taken& onTaken) {
  wholeData whole(data);
  return writeToDevice(port, whole, stall, onTaken);
}

Result<> writeToDevice(DevicePort& port, printStream& data, std::chrono::milliseconds stall,
                       const Taken& onTaken) {
  for (int retries = 0;; ++retries) {
    DeviceFailure f = port.open();
    if (!f) break;
    // With a limit of 3 the device is opened at most four times, with three pauses between.
    if (!retryNotReady(f, 0, retries))
      return fail(Error::marked(portOpenProblem(f.code),
                                errorf("порт занят или недоступен: %w", systemError(f.code))));
    port.pause(kNotReadyPause);
  }
  // Counts across all pieces, so once one byte is out a not-ready failure in a later piece is
  // final.
  size_t sent = 0;
  int retries = 0;
  return writePieces(data, [&](std::string_view piece, size_t) -> Result<> {
    for (size_t done = 0; done < piece.size();) {
      size_t taken = 0;
      DeviceFailure f = port.writeSome(piece.substr(done), stall, taken);
      if (f) {
        if (!retryNotReady(f, sent, retries))
          return fail(Error::marked(errPrinterStopped,
                                    errorf("запись в принтер: %w", systemError(f.code))));
        ++retries;
        port.pause(kNotReadyPause);
        continue;
      }
      // Nothing taken without a failure means the stall time ran out; going on would repeat the
      // same write endlessly.
      if (taken == 0) return fail(errPrinterTakesNone);
      done += taken;
      sent += taken;
      if (onTaken) onTaken(sent);
    }
    return ok();
  });
}

}  // namespace dv
