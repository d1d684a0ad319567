// Printers: identifiers (kind ":" address), discovery, and Print, the one way
// printer data leaves the program.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/config.h"

namespace dv {

struct PrinterInfo {
  std::string ID;    // "id"
  std::string Kind;  // "kind": usb, spool, com or tcp
  std::string Name;  // "name": the address part
  bool operator==(const PrinterInfo&) const = default;
};

// Local printers, then one tcp: entry per configured network printer, as written.
std::vector<PrinterInfo> Discover(const Config& cfg);
std::vector<PrinterInfo> discoverLocal();
// USB printer key (VID_xxxx&PID_xxxx#INSTANCE) to device-interface path.
std::map<std::string, std::string> usbPaths();
std::vector<std::string> spoolPrinters();

// Called once, on the caller's thread, as soon as the printer has the whole
// data and the print can no longer fail: over tcp before the status read (which
// can take a second), for the other kinds when the print has succeeded. Never
// called for a failed print. The job handler writes its journal line here, so
// that an agent ended during the status read does not print the job again.
using Delivered = std::function<void()>;

// Called on the caller's thread as the printer takes the data, with the bytes
// taken so far (a print queue takes the whole at once).
using Taken = std::function<void(size_t bytes)>;

// Printer data as every transport takes it: the pieces in order, each made
// while the printer takes the ones before it. Data made already is one piece.
class printStream {
 public:
  virtual ~printStream() = default;
  // The bytes of the whole, known before the first piece.
  virtual size_t size() const = 0;
  // The next piece, valid until the next call; empty once all is given. An
  // error means the rest cannot be made: the print stops there, with the
  // pieces before it sent whole.
  virtual Result<std::string_view> next() = 0;
};

// Data made already, given as one piece.
class wholeData final : public printStream {
 public:
  explicit wholeData(std::string_view data) : data_(data), size_(data.size()) {}
  size_t size() const override { return size_; }
  Result<std::string_view> next() override { return std::exchange(data_, {}); }

 private:
  std::string_view data_;
  size_t size_;
};

// Sends `data` unchanged to the printer the identifier names; returns the
// transport's status text ("ready", "spooler: printed", often empty).
Result<std::string> Print(const Config& cfg, std::string_view printer, std::string_view format,
                          std::string_view data, const Delivered& delivered = {},
                          const Taken& taken = {});
// The same for data made as it is sent: over one connection, the pieces one
// after the other.
Result<std::string> Print(const Config& cfg, std::string_view printer, std::string_view format,
                          printStream& data, const Delivered& delivered = {},
                          const Taken& taken = {});

// The status text as a person reads it: "ready" is "готов", "head open, pause"
// is "открыта головка, на паузе", an empty one "состояние не сообщил".
std::string statusForUser(std::string_view status);

}  // namespace dv
