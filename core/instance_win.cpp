#include <windows.h>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "core/instance.h"
#include "core/log.h"

namespace dv {

namespace {

// Held for the life of the agent; its mere existence marks a running agent.
HANDLE instanceHandle = nullptr;

}  // namespace

bool acquireInstance() {
  if (instanceHandle) return true;
  HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\Dorvanelle");
  if (!h) return true;  // no mutex at all: run without the protection
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return false;
  }
  instanceHandle = h;
  return true;
}

bool instanceRunning() {
  if (instanceHandle) return false;
  if (!acquireInstance()) return true;
  if (instanceHandle) {
    CloseHandle(instanceHandle);
    instanceHandle = nullptr;
  }
  return false;
}

void releaseInstance() {
  if (instanceHandle) {
    CloseHandle(instanceHandle);
    instanceHandle = nullptr;
  }
}

Result<> withPrintLock(std::chrono::milliseconds limit, const std::function<Result<>()>& print) {
  // A Windows mutex belongs to the thread that took it: this whole call runs on
  // the caller's thread, which also releases it.
  HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\DorvanellePrint");
  if (!h) {
    logf("замок принтера не создан: %v — печатаю без него", Error(systemErrorText(GetLastError())));
    return print();
  }
  struct Closer {
    HANDLE h;
    bool owned = false;
    ~Closer() {
      if (owned) ReleaseMutex(h);
      CloseHandle(h);
    }
  } closer{h};
  DWORD r = WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
  switch (r) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // an earlier owner died while printing
      closer.owned = true;
      return print();
    case WAIT_TIMEOUT:
      return fail(errPrinterBusy);
    default:
      return print();  // the wait failed: print without the lock
  }
}

}  // namespace dv
