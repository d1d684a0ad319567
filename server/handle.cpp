// A server job from the answer to the report: the journal first (a job handed
// out again is never printed twice), then the data, the printer lock, the
// print, the history and journal lines, and the result.
#include "server/handle.h"

#include <chrono>
#include <mutex>

#include "base/encoding.h"
#include "base/format.h"
#include "core/history.h"
#include "core/instance.h"
#include "core/journal.h"
#include "core/log.h"
#include "printers/printers.h"
#include "server/call.h"
#include "server/hooks.h"
#include "server/work.h"

namespace dv {

bool report(const Config& cfg, const std::string& id, const JobResult& result, Clock& clock) {
  const std::string body = resultRequest(result);
  const std::string path = "/agent/jobs/" + id + "/result";
  for (int attempt = 1; attempt <= 5; ++attempt) {
    CallResult r = call(cfg, path, body);
    if (r) return true;
    logf("не смог сообщить итог задания %s: %v", id, *r.error);
    clock.sleep(std::chrono::seconds(2 * attempt));
  }
  return false;
}

void handle(Config& cfg, const Job& job, Clock& clock) {
  // Without a usable id the job could be neither kept in the journal nor
  // reported, and every new hand-out would print it again.
  if (!usableJobId(job.ID)) {
    logf("задание без понятного номера %q на %s — не печатаю", job.ID, job.Printer);
    return;
  }
  std::lock_guard work(workLock());
  JobResult result;
  result.status = "printed";
  if (journalHas(job.ID)) {
    logf("задание %s (попытка %d) уже напечатано раньше — не повторяю", job.ID, job.Attempt);
    result.printerStatus = "already printed (journal)";
    report(cfg, job.ID, result, clock);
    return;
  }

  const auto started = std::chrono::steady_clock::now();
  std::optional<Error> error;
  std::optional<std::string> printerStatus;
  size_t bytes = 0;
  std::optional<std::string> data = base64Decode(job.Data);
  if (!data) {
    error = Error("данные задания не в Base64");
  } else {
    bytes = data->size();
    auto locked = withPrintLock(job.Printer, std::chrono::minutes(10), [&]() -> Result<> {
      // The journal line goes in as soon as the printer has the data, before
      // the status read: a kill in that second must not print the job again.
      auto delivered = [&] {
        if (auto j = journalAdd(job.ID); !j) logf("журнал печати не записан: %v", j.error());
      };
      auto status = Print(cfg, job.Printer, job.Format, *data, delivered);
      printerStatus = status ? *status : std::string();
      if (!status) return fail(status.error());
      return ok();
    });
    if (!locked) error = locked.error();
  }

  printEntry entry;
  entry.Kind = "job";
  entry.Type = job.Format;
  entry.Printer = job.Printer;
  entry.Job = job.ID;
  entry.Bytes = static_cast<int64_t>(bytes);
  entry.OK = !error;
  entry.Status = printerStatus.value_or("");
  entry.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - started)
                 .count();
  if (error) entry.Error = error->message();
  historyAdd(std::move(entry));

  if (error) {
    result.status = "failed";
    result.error = error->message();
    logf("задание %s на %s: ОШИБКА %v", job.ID, job.Printer, *error);
    if (auto& hook = jobLoopHooks().labelSent) hook("", "");
  } else {
    if (auto& hook = jobLoopHooks().statusPrinted) hook(std::chrono::system_clock::now());
    if (auto& hook = jobLoopHooks().labelSent) hook(*data, job.Format);
    logf("задание %s на %s: отправлено %d байт", job.ID, job.Printer, bytes);
  }
  result.printerStatus = printerStatus;
  report(cfg, job.ID, result, clock);
}

}  // namespace dv
