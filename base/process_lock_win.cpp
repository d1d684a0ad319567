#include <windows.h>

#include "base/process_lock.h"
#include "base/utf.h"

namespace dv {

ProcessLock::ProcessLock(const std::string& name, const std::filesystem::path&,
                         std::chrono::milliseconds limit) {
  HANDLE h = CreateMutexW(nullptr, FALSE, widen("Local\\" + name).c_str());
  if (!h) return;
  handle_ = reinterpret_cast<intptr_t>(h);
  DWORD r = WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
  // An abandoned mutex (its owner died) is ours now, as good as a free one.
  locked_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

ProcessLock::~ProcessLock() {
  if (handle_ == -1) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (locked_) ReleaseMutex(h);
  CloseHandle(h);
}

}  // namespace dv
