// Both marks are session-wide named mutexes on Windows and lock files in the
// data folder on Linux (base/process_lock.h).
#include "core/instance.h"

#include <memory>

#include "base/process_lock.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/log.h"
#include "core/paths.h"

namespace dv {

const Error errPrinterBusy("принтер занят другой печатью больше 10 минут");

namespace {

// Held for the life of the agent; its mere existence marks a running agent.
std::unique_ptr<SessionMark> instanceMark;

}  // namespace

bool acquireInstance() {
  if (instanceMark) return true;
  auto mark = std::make_unique<SessionMark>("Dorvanelle", appDir() / "instance.lock");
  switch (mark->state()) {
    case SessionMark::State::Ours:
      instanceMark = std::move(mark);
      return true;
    case SessionMark::State::Elsewhere:
      return false;
    case SessionMark::State::Unavailable:
      return true;  // no mark at all: run without the protection
  }
  return true;
}

bool instanceRunning() {
  if (instanceMark) return false;
  if (!acquireInstance()) return true;
  instanceMark.reset();
  return false;
}

void releaseInstance() { instanceMark.reset(); }

Result<> withPrintLock(std::string_view printer, std::chrono::milliseconds limit,
                       const std::function<Result<>()>& print) {
  // A name of letters and digits whatever the identifier holds (a queue name
  // may have backslashes); letter case does not make another printer.
  std::string key = sha256Hex(foldNameCase(printer)).substr(0, 16);
  // Taken and released on the caller's thread: a Windows mutex belongs to the
  // thread that took it.
  // Machine-wide: two signed-in users' agents must not write to one USB or
  // COM printer at once.
  ProcessLock lock("DorvanellePrint-" + key, appDir() / ("print-" + key + ".lock"), limit,
                   ProcessLock::Scope::Machine);
  switch (lock.state()) {
    case ProcessLock::State::Held:
    case ProcessLock::State::Abandoned:  // an earlier owner died while printing
      return print();
    case ProcessLock::State::Busy:
      return fail(errPrinterBusy);
    case ProcessLock::State::NoLock:
      logf("замок принтера не создан: %v — печатаю без него", *lock.error());
      return print();
    case ProcessLock::State::WaitFailed:
      return print();
  }
  return print();
}

}  // namespace dv
