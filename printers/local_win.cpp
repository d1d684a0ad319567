// The printers of this computer: serial ports, USB printer interfaces and
// print queues.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "base/format.h"
#include "base/utf.h"
#include "base/win_handle.h"
#include "printers/device.h"
#include "printers/printers.h"
#include "printers/problem.h"
#include "printers/spool.h"
#include "printers/transport.h"
#include "printers/usb_key.h"

namespace dv {
namespace {

// Device data is written in pieces, each waited for at most the stall limit:
// a USB printer interface ignores the communication time-outs, so a plain
// WriteFile to a printer with its cover open would never return.
constexpr DWORD kPiece = 16 << 10;

class WinDevice final : public DevicePort {
 public:
  WinDevice(std::string_view path, int baud, std::chrono::milliseconds stall)
      : path_(widen(path)), baud_(baud), stall_(stall) {}

  DeviceFailure open() override {
    dev_.reset(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr));
    if (!dev_) return failure(GetLastError());
    done_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done_) return failure(GetLastError());
    setUp();
    return {};
  }

  DeviceFailure writeSome(std::string_view data, std::chrono::milliseconds stall,
                          size_t& taken) override {
    OVERLAPPED ov{};
    // Devices ignore the position; a plain file (the tests') needs it.
    ov.Offset = static_cast<DWORD>(offset_);
    ov.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
    ov.hEvent = done_.get();
    ResetEvent(done_.get());
    DWORD piece = data.size() > kPiece ? kPiece : static_cast<DWORD>(data.size());
    DWORD got = 0;
    if (!WriteFile(dev_.get(), data.data(), piece, nullptr, &ov)) {
      DWORD err = GetLastError();
      if (err != ERROR_IO_PENDING) return failure(err);
      auto ms = static_cast<DWORD>(std::min<int64_t>(stall.count(), INFINITE - 1));
      if (WaitForSingleObject(done_.get(), ms) != WAIT_OBJECT_0) CancelIoEx(dev_.get(), &ov);
    }
    // After a cancel this waits for the write to end and says what it took.
    if (!GetOverlappedResult(dev_.get(), &ov, &got, TRUE)) {
      DWORD err = GetLastError();
      // A cancel, or a serial port's own write time-out: it took what it took.
      if (err != ERROR_OPERATION_ABORTED && err != ERROR_TIMEOUT && err != WAIT_TIMEOUT)
        return failure(err);
    }
    taken = got;
    offset_ += got;
    return {};
  }

  void pause(std::chrono::milliseconds d) override { Sleep(static_cast<DWORD>(d.count())); }

 private:
  static DeviceFailure failure(DWORD code) {
    return {static_cast<long>(code), code == ERROR_NOT_READY};
  }

  void setUp() {
    if (baud_ > 0) {
      // Only speed and framing change; handshake and the rest stay as the port has them.
      DCB dcb{};
      dcb.DCBlength = sizeof dcb;
      if (GetCommState(dev_.get(), &dcb)) {
        dcb.BaudRate = static_cast<DWORD>(baud_);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        (void)SetCommState(dev_.get(), &dcb);
      }
    }
    // A serial port that another program left in an error state refuses every
    // write until the error is cleared; elsewhere the call does nothing.
    DWORD errors = 0;
    (void)ClearCommError(dev_.get(), &errors, nullptr);
    // A serial write the port does not finish in time returns with what it
    // took; on a USB interface the call has no effect.
    COMMTIMEOUTS t{};
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(stall_.count());
    (void)SetCommTimeouts(dev_.get(), &t);
  }

  std::wstring path_;
  int baud_;
  std::chrono::milliseconds stall_;
  UniqueHandle dev_, done_;
  uint64_t offset_ = 0;
};

}  // namespace

Result<std::string> printLocal(const Config& cfg, std::string_view kind, std::string_view address,
                               std::string_view format, printStream& data, const Taken& taken) {
  constexpr std::chrono::milliseconds kStall(30000);
  if (kind == "com") {
    auto r = writeDevice("\\\\.\\" + std::string(address), data, cfg.Baud, kStall, taken);
    if (!r) return fail(r.error());
    return std::string();
  }
  if (kind == "usb") {
    // Looked up afresh: a printer moved to another socket has a new path under the same key.
    auto path = usbPathFor(usbPaths(), address);
    if (!path)
      return fail(
          Error::marked(errPrinterAbsent,
                        errorf("принтер %s не подключён (проверьте кабель и питание)", address)));
    auto r = writeDevice(*path, data, 0, kStall, taken);
    if (!r) return fail(r.error());
    return std::string();
  }
  if (kind == "spool") {
    auto r = writeSpool(address, data);
    if (r && taken) taken(data.size());
    return r;
  }
  return fail(Error("на этой системе такой порт не поддерживается"));
}

Result<> writeDevice(std::string_view path, std::string_view data, int baud,
                     std::chrono::milliseconds stall, const Taken& taken) {
  wholeData whole(data);
  return writeDevice(path, whole, baud, stall, taken);
}

Result<> writeDevice(std::string_view path, printStream& data, int baud,
                     std::chrono::milliseconds stall, const Taken& taken) {
  WinDevice dev(path, baud, stall);
  return writeToDevice(dev, data, stall, taken);
}

}  // namespace dv
