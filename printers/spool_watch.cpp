// Handing a RAW document to a print queue and watching the job until its
// outcome is known. A queue that accepted a document has not printed it:
// printers offline, out of paper or blocked by their driver keep it waiting or
// drop it, so the answer waits for the queue's verdict.
#include <array>
#include <optional>

#include "base/format.h"
#include "core/log.h"
#include "printers/problem.h"
#include "printers/spool.h"
#include "printers/transport.h"

namespace dv {

const wchar_t* docDataType(uint32_t driverAttributes) {
  return (driverAttributes & kPrinterDriverXps) ? L"XPS_PASS" : L"RAW";
}
namespace {

struct StatusWord {
  uint32_t bit;
  std::string_view words;
};

// In the order the words are shown.
constexpr std::array<StatusWord, 8> statusWords = {{
    {jobStatus::Error, "ошибка"},
    {jobStatus::Offline, "принтер не в сети"},
    {jobStatus::PaperOut, "нет бумаги"},
    {jobStatus::UserIntervention, "принтер ждёт человека"},
    {jobStatus::BlockedDevq, "очередь заблокирована драйвером"},
    {jobStatus::Paused, "задание на паузе"},
    {jobStatus::Deleting, "удаляется"},
    {jobStatus::Deleted, "удалено"},
}};

constexpr std::string_view printed = "spooler: printed";

}  // namespace

std::string describeJob(uint32_t status, std::string_view text) {
  std::string out;
  auto add = [&](std::string_view s) {
    if (!out.empty()) out += ", ";
    out += s;
  };
  for (const StatusWord& w : statusWords)
    if (status & w.bit) add(w.words);
  if (!text.empty()) add(text);
  if (out.empty()) out = format("статус 0x%x", status);
  return out;
}

Result<std::string> sendSpool(SpoolQueue& q, std::string_view queue, std::string_view data,
                              SystemTime started) {
  wholeData whole(data);
  return sendSpool(q, queue, whole, started);
}

Result<std::string> sendSpool(SpoolQueue& q, std::string_view queue, printStream& data,
                              SystemTime started) {
  // Nothing to print: like a device write of no bytes, this succeeds without a job.
  if (data.size() == 0) return std::string(printed);

  auto job = q.startDoc();
  if (!job)
    return fail(
        Error::marked(errQueueRefused, errorf("очередь не приняла задание: %v", job.error())));
  std::optional<Error> refused;  // the queue did not take a piece whole
  size_t written = 0;
  auto sent = writePieces(data, [&](std::string_view piece, size_t) -> Result<> {
    auto took = q.write(piece);
    if (!took || *took < piece.size()) {
      refused = took ? Error(format("принято %d из %d байт", written + *took, data.size()))
                     : took.error();
      return fail(*refused);
    }
    written += piece.size();
    return ok();
  });
  if (!sent && (refused || written == 0)) {
    // Deleted before the document ends, so that a partial job never reaches the printer.
    q.deleteJob(*job);
    q.endDoc();
    if (refused)
      return fail(Error::marked(errQueueRefused, errorf("запись в очередь: %v", *refused)));
    return fail(sent.error());
  }
  q.endDoc();
  auto watched = waitSpoolJob(q, queue, *job, written, started, kSpoolLimit);
  if (!sent) return fail(sent.error());
  return watched;
}

Result<std::string> waitSpoolJob(SpoolQueue& q, std::string_view queue, uint32_t job, size_t size,
                                 SystemTime started, std::chrono::milliseconds limit) {
  const auto deadline = q.now() + limit;
  uint32_t lastBits = 0;
  std::string lastText;
  std::string problem;
  for (;;) {
    auto seen = q.getJob(job);
    if (!seen) {
      // The agent gives up on a job it cannot see: it must not print later
      // behind a failure that the caller may answer with a new attempt.
      q.deleteJob(job);
      return fail(errorf("очередь Windows не говорит о задании %d: %v", job, seen.error()));
    }

    if (!seen->Found) {
      if (!problem.empty()) return fail(errorf("очередь Windows: %s", problem));
      std::string event = q.failedEvent(queue, size, started);
      if (!event.empty()) return fail(errorf("очередь Windows не напечатала задание: %s", event));
      if ((lastBits & jobStatus::Gone) && !(lastBits & jobStatus::Done))
        return fail(Error("задание удалено из очереди Windows, не напечатав"));
      // Left the queue with no sign of failure: printed.
      return std::string(printed);
    }

    const uint32_t bits = seen->Status;
    const std::string words = describeJob(bits, seen->Text);
    if (bits != lastBits || seen->Text != lastText)
      logf("очередь Windows, задание %d: %s (0x%x)", job, words, bits);

    if ((bits & jobStatus::Done) && !(bits & jobStatus::Error)) return std::string(printed);
    if (bits & jobStatus::Problem) {
      // The queue would keep retrying a failed job; it is taken back at once
      // and the failure reported once it has left.
      problem = words;
      if (!(bits & jobStatus::Deleting)) q.deleteJob(job);
    }
    if (q.now() > deadline) {
      q.deleteJob(job);
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      return fail(errorf("задание %d стоит в очереди Windows дольше %d с (%s) — снято", job,
                         seconds, words));
    }
    lastBits = bits;
    lastText = seen->Text;
    q.sleep(kSpoolPoll);
  }
}

}  // namespace dv
