// The direct transports behind Print: raw TCP (with the TSPL status query),
// and device writes to serial ports, USB printer interfaces and device paths.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/config.h"
#include "printers/printers.h"

namespace dv {

// What the status query needs of a connection.
class rw {
 public:
  virtual ~rw() = default;
  // Writes all of `data` or fails.
  virtual Result<> write(std::string_view data) = 0;
  // Up to n bytes; 0 when the peer has closed. Fails after the read deadline.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
  virtual void setReadDeadline(std::chrono::steady_clock::time_point when) = 0;
};

// "ready", or the names of the set bits joined by ", " ("head open, pause").
std::string tsplStatus(uint8_t status);

// For "tspl" only: sends ESC ! ? and reads one status byte. Empty when the
// printer does not answer; never an error, the print has gone out already.
// `wait` bounds the wait for the answer.
std::string queryStatus(rw& conn, std::string_view format,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

// Time limits of one network print.
struct TcpLimits {
  std::chrono::milliseconds connect{5000};
  // The print fails only when the printer has taken no byte for this long.
  std::chrono::milliseconds stall{30000};
  std::chrono::milliseconds status{1000};
};

// The one writer of every transport: the data's pieces in order, each handed
// whole to `write` (which takes all of it or fails), until the data ends or
// either fails. `sent` is the bytes written before the piece.
using PieceWriter = std::function<Result<>(std::string_view piece, size_t sent)>;
Result<> writePieces(printStream& data, const PieceWriter& write);

// Raw TCP to "host" (port 9100) or "host:port"; returns the status answer.
Result<std::string> printTCP(std::string_view address, std::string_view format,
                             std::string_view data, const TcpLimits& limits = {},
                             const Delivered& delivered = {}, const Taken& taken = {});
Result<std::string> printTCP(std::string_view address, std::string_view format, printStream& data,
                             const TcpLimits& limits = {}, const Delivered& delivered = {},
                             const Taken& taken = {});

// The kinds handled on this computer: com, usb, spool, dev.
Result<std::string> printLocal(const Config& cfg, std::string_view kind, std::string_view address,
                               std::string_view format, printStream& data, const Taken& taken = {});

// Writes all of `data` to a device. A baud above 0 sets a serial port to that
// speed, 8N1. The write fails with "принтер не принимает данные" only when the
// device has taken no byte for `stall`: a long job to a printer that prints as
// it receives never runs out of time.
Result<> writeDevice(std::string_view path, std::string_view data, int baud,
                     std::chrono::milliseconds stall = std::chrono::milliseconds(30000),
                     const Taken& taken = {});
Result<> writeDevice(std::string_view path, printStream& data, int baud,
                     std::chrono::milliseconds stall = std::chrono::milliseconds(30000),
                     const Taken& taken = {});

}  // namespace dv
