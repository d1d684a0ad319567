// The printers of this computer: serial ports, USB printer interfaces and
// print queues.
#include <windows.h>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "printers/printers.h"
#include "printers/spool.h"
#include "printers/transport.h"
#include "printers/usb_key.h"

namespace dv {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

Error systemError(DWORD code) { return Error(systemErrorText(static_cast<long>(code))); }

}  // namespace

Result<std::string> printLocal(const Config& cfg, std::string_view kind, std::string_view address,
                               std::string_view format, std::string_view data) {
  if (kind == "com") {
    auto r = writeDevice("\\\\.\\" + std::string(address), data, cfg.Baud);
    if (!r) return fail(r.error());
    return std::string();
  }
  if (kind == "usb") {
    // Looked up afresh: a printer moved to another socket has a new path under the same key.
    auto path = usbPathFor(usbPaths(), address);
    if (!path) return fail(errorf("принтер %s не подключён (проверьте кабель и питание)", address));
    auto r = writeDevice(*path, data, 0);
    if (!r) return fail(r.error());
    return std::string();
  }
  if (kind == "spool") return writeSpool(address, data);
  return fail(Error("на этой системе такой порт не поддерживается"));
}

Result<> writeDevice(std::string_view path, std::string_view data, int baud,
                     std::chrono::milliseconds writeLimit) {
  Handle dev(CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (dev.get() == INVALID_HANDLE_VALUE)
    return fail(errorf("порт занят или недоступен: %w", systemError(GetLastError())));

  if (baud > 0) {
    // Only speed and framing change; handshake and the rest stay as the port has them.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(dev.get(), &dcb)) {
      dcb.BaudRate = static_cast<DWORD>(baud);
      dcb.ByteSize = 8;
      dcb.Parity = NOPARITY;
      dcb.StopBits = ONESTOPBIT;
      (void)SetCommState(dev.get(), &dcb);
    }
  }
  // A write the device does not finish in time returns with what it took;
  // on a USB interface the call has no effect.
  COMMTIMEOUTS t{};
  t.WriteTotalTimeoutConstant = static_cast<DWORD>(writeLimit.count());
  (void)SetCommTimeouts(dev.get(), &t);

  while (!data.empty()) {
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(dev.get(), data.data(), chunk, &written, nullptr))
      return fail(errorf("запись в принтер: %w", systemError(GetLastError())));
    if (written == 0) return fail(Error("принтер не принимает данные"));
    data.remove_prefix(written);
  }
  return ok();
}

}  // namespace dv
