// Printers installed in Windows: the data goes to the print queue as one RAW
// document and the job is watched until its outcome is known.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timefmt.h"
#include "printers/printers.h"

namespace dv {

// On success the status text is "spooler: printed". Empty data hands no
// document to the queue (the queue is still opened, so a missing one is reported).
Result<std::string> writeSpool(std::string_view queue, std::string_view data);
Result<std::string> writeSpool(std::string_view queue, printStream& data);

// The data type of the document: "RAW", or "XPS_PASS" for a queue whose driver
// is an XPS (v4) driver, which refuses or drops RAW data; `driverAttributes` are
// the driver's dwPrinterDriverAttributes (0 when they cannot be read).
inline constexpr uint32_t kPrinterDriverXps = 0x00000002;
const wchar_t* docDataType(uint32_t driverAttributes);

// Job status bits of a print queue (the system's JOB_STATUS values) that the watch reads.
namespace jobStatus {
inline constexpr uint32_t Paused = 0x0001;
inline constexpr uint32_t Error = 0x0002;
inline constexpr uint32_t Deleting = 0x0004;
inline constexpr uint32_t Offline = 0x0020;
inline constexpr uint32_t PaperOut = 0x0040;
inline constexpr uint32_t Printed = 0x0080;
inline constexpr uint32_t Deleted = 0x0100;
inline constexpr uint32_t BlockedDevq = 0x0200;
inline constexpr uint32_t UserIntervention = 0x0400;
inline constexpr uint32_t Complete = 0x1000;

inline constexpr uint32_t Done = Printed | Complete;
inline constexpr uint32_t Problem = Error | BlockedDevq;
inline constexpr uint32_t Gone = Deleting | Deleted;
}  // namespace jobStatus

// How long a job may stay unprinted in the queue before the agent takes it back.
inline constexpr std::chrono::seconds kSpoolLimit{45};
// Pause between two looks at the job.
inline constexpr std::chrono::milliseconds kSpoolPoll{20};

// The words for the set bits in a fixed order, then the queue's own text,
// joined by ", "; "статус 0x…" when there is nothing to say.
std::string describeJob(uint32_t status, std::string_view text);

// One look at a job in the queue.
struct SpoolJob {
  bool Found = false;  // false: the queue no longer knows the job
  uint32_t Status = 0;
  std::string Text;  // the queue's own status text, often empty
};

// One opened print queue as the hand-over and the watch see it. The Windows
// build implements it with the spooler's calls; tests script it.
class SpoolQueue {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~SpoolQueue() = default;
  // Opens the document "Dor Vanelle label" (RAW, or XPS_PASS, see docDataType)
  // and its one page; gives the job id.
  virtual Result<uint32_t> startDoc() = 0;
  // One write of all the data; gives how many bytes the queue took.
  virtual Result<size_t> write(std::string_view data) = 0;
  // Ends the page and the document.
  virtual void endDoc() = 0;
  virtual Result<SpoolJob> getJob(uint32_t job) = 0;
  // Takes the job out of the queue; a job that cannot be deleted is left to the watch.
  virtual void deleteJob(uint32_t job) = 0;
  // The print service's failure report about the job (see spoolFailedEvent), or empty.
  virtual std::string failedEvent(std::string_view queue, size_t size, SystemTime started) = 0;
  virtual Clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
};

// Hands the data to an opened queue and watches the job. `started` is the
// moment just before the document is opened.
Result<std::string> sendSpool(SpoolQueue& q, std::string_view queue, std::string_view data,
                              SystemTime started);
// The same piece by piece, one write each. Data that cannot be made further
// ends the document with the labels written so far, which are watched as a
// job of their own; the answer is then the data's error.
Result<std::string> sendSpool(SpoolQueue& q, std::string_view queue, printStream& data,
                              SystemTime started);

// Polls the job every kSpoolPoll until it is printed, fails, leaves the queue or
// stays past `limit` (then it is deleted). `size` is the number of bytes sent.
Result<std::string> waitSpoolJob(SpoolQueue& q, std::string_view queue, uint32_t job, size_t size,
                                 SystemTime started, std::chrono::milliseconds limit);

// What the failure-event lookup needs: runs of the system's event-log tool
// (wevtutil) and a pause between attempts.
class EventLog {
 public:
  virtual ~EventLog() = default;
  // The tool's standard output; empty when it failed or could not start.
  virtual std::string run(const std::vector<std::string>& args) = 0;
  virtual void sleep(std::chrono::milliseconds d) = 0;
};

// The arguments of one query of the tool: the print service's events 372 of
// the last five minutes in `logName`, newest first, at most 20.
std::vector<std::string> eventQueryArgs(std::string_view logName);

// Up to six attempts, 500 ms apart, over both print-service logs: the text
// describing the newest event 372 for this queue and byte count dated no
// earlier than 2 s before `started`, or empty.
std::string spoolFailedEvent(EventLog& log, std::string_view queue, size_t size,
                             SystemTime started);

// The same lookup with the system's own tool (always empty where there is none).
std::string spoolFailedEvent(std::string_view queue, size_t size, SystemTime started);

// One attempt's matching over the tool's XML output.
std::string matchFailedEvent(std::string_view xml, std::string_view queue, size_t size,
                             SystemTime started);

// The text of <ParamN>…</ParamN> in one event's XML, with XML character
// references resolved; empty when absent.
std::string param(std::string_view event, int n);

}  // namespace dv
