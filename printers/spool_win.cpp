// The print-queue transport on Windows: the spooler's calls behind SpoolQueue,
// and the event-log tool behind EventLog.
#include <windows.h>
#include <winspool.h>

#include <memory>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/utf.h"
#include "base/win_handle.h"
#include "printers/problem.h"
#include "printers/spool.h"

namespace dv {
namespace {

using PrinterHandle = OwnedHandle<HANDLE, ClosePrinter>;

// The driver's attributes (DRIVER_INFO_8); 0 when the driver does not say.
uint32_t driverAttributes(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 8, nullptr, 0, &needed);
  if (needed == 0) return 0;
  auto buf = std::make_unique<std::max_align_t[]>(needed / sizeof(std::max_align_t) + 1);
  if (!GetPrinterDriverW(printer, nullptr, 8, reinterpret_cast<BYTE*>(buf.get()), needed, &needed))
    return 0;
  return reinterpret_cast<const DRIVER_INFO_8W*>(buf.get())->dwPrinterDriverAttributes;
}

// JOB_INFO_1 of the job; ERROR_INVALID_PARAMETER means the queue no longer knows it.
Result<SpoolJob> getJob(HANDLE printer, DWORD id) {
  DWORD needed = 0;
  std::unique_ptr<std::max_align_t[]> buf;
  DWORD size = 0;
  // The job's texts can grow between the size query and the read: ask again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (GetJobW(printer, id, 1, reinterpret_cast<BYTE*>(buf.get()), size, &needed)) {
      const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buf.get());
      SpoolJob job;
      job.Found = true;
      job.Status = info->Status;
      if (info->pStatus) job.Text = narrow(info->pStatus);
      return job;
    }
    DWORD err = GetLastError();
    if (err == ERROR_INVALID_PARAMETER) return SpoolJob{};
    if (err != ERROR_INSUFFICIENT_BUFFER || needed <= size) return fail(systemError(err));
    size = needed;
    buf = std::make_unique<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
  }
  return fail(systemError(ERROR_INSUFFICIENT_BUFFER));
}

// The tool's output is UTF-16 when it says so, UTF-8 when it reads as such,
// and otherwise in the console's OEM code page.
std::string toolText(const std::string& bytes) {
  if (bytes.empty()) return "";
  bool utf16 = (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                static_cast<unsigned char>(bytes[1]) == 0xFE) ||
               (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0);
  if (utf16) {
    std::wstring_view w(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    if (!w.empty() && w.front() == 0xFEFF) w.remove_prefix(1);
    return narrow(w);
  }
  if (validUtf8(bytes)) return bytes;
  int n =
      MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return narrow(w);
}

// Runs a program without a window and gives its output; empty when it cannot
// start, ends with a failure, or runs past `limit` (then it is ended).
std::string runHidden(const std::wstring& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit) {
  ProcessOptions o;
  o.program = narrow(program);
  o.args = args;
  o.captureOutput = true;
  auto r = runProcess(std::move(o), limit);
  if (!r || r->exitCode != 0) return "";
  return toolText(r->output);
}

// wevtutil from the system folder, never one found beside the agent.
class WevtutilLog : public EventLog {
 public:
  std::string run(const std::vector<std::string>& args) override {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "";
    // Bounds one run; the tool answers in a fraction of a second.
    return runHidden(std::wstring(dir, n) + L"\\wevtutil.exe", args, std::chrono::seconds(15));
  }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

class WinQueue : public SpoolQueue {
 public:
  explicit WinQueue(HANDLE printer)
      : printer_(printer), dataType_(docDataType(driverAttributes(printer))) {}

  Result<uint32_t> startDoc() override {
    DOC_INFO_1W doc{};
    doc.pDocName = const_cast<wchar_t*>(L"Dor Vanelle label");
    doc.pOutputFile = nullptr;
    doc.pDatatype = const_cast<wchar_t*>(dataType_);
    DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&doc));
    if (job == 0) return fail(lastSystemError());
    StartPagePrinter(printer_);
    return static_cast<uint32_t>(job);
  }

  Result<size_t> write(std::string_view data) override {
    // A document larger than one call can take is reported as a short write.
    DWORD n = data.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WritePrinter(printer_, const_cast<char*>(data.data()), n, &written))
      return fail(lastSystemError());
    return static_cast<size_t>(written);
  }

  void endDoc() override {
    EndPagePrinter(printer_);
    EndDocPrinter(printer_);
  }

  Result<SpoolJob> getJob(uint32_t job) override { return dv::getJob(printer_, job); }

  void deleteJob(uint32_t job) override { SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_DELETE); }

  std::string failedEvent(std::string_view queue, size_t size, SystemTime started) override {
    return spoolFailedEvent(queue, size, started);
  }

  Clock::time_point now() override { return Clock::now(); }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }

 private:
  HANDLE printer_;
  const wchar_t* dataType_;
};

}  // namespace

std::string spoolFailedEvent(std::string_view queue, size_t size, SystemTime started) {
  WevtutilLog log;
  return spoolFailedEvent(log, queue, size, started);
}

Result<std::string> writeSpool(std::string_view queue, std::string_view data) {
  wholeData whole(data);
  return writeSpool(queue, whole);
}

Result<std::string> writeSpool(std::string_view queue, printStream& data) {
  std::wstring name = widen(queue);
  PrinterHandle printer;
  if (!OpenPrinterW(name.data(), printer.out(), nullptr))
    return fail(
        Error::marked(errQueueAbsent, errorf("нет принтера %q: %v", queue, lastSystemError())));
  SystemTime started = std::chrono::system_clock::now();
  WinQueue q(printer.get());
  return sendSpool(q, queue, data, started);
}

}  // namespace dv
