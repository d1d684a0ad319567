#include <windows.h>
// after windows.h
#include <sddl.h>

#include "base/files.h"
#include "base/process_lock.h"
#include "base/utf.h"

namespace dv {

namespace {

// An agent started elevated (the installer run as administrator) makes the
// session's mutexes with a security that lets the user's normal processes wait
// on them and release them, and no more: CreateMutexW then fails with
// ERROR_ACCESS_DENIED, though the mutex is there.
HANDLE createOrOpen(const std::wstring& name) {
  HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!h && GetLastError() == ERROR_ACCESS_DENIED)
    h = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
  return h;
}

// A mutex in the machine's namespace, shared by the agents of every signed-in
// user: any authenticated user may wait on it and release it, nothing more.
HANDLE createOrOpenGlobal(const std::wstring& name) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:(A;;0x00100001;;;AU)(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &sd, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  HANDLE h = CreateMutexW(&sa, FALSE, name.c_str());
  if (!h && GetLastError() == ERROR_ACCESS_DENIED)
    h = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
  LocalFree(sd);
  return h;
}

}  // namespace

ProcessLock::ProcessLock(const std::string& name, const std::filesystem::path&,
                         std::chrono::milliseconds limit, Scope scope) {
  HANDLE h = nullptr;
  if (scope == Scope::Machine) h = createOrOpenGlobal(widen("Global\\" + name));
  // Refused (a policy, or a name another program holds): the session's lock
  // still keeps this user's own prints apart.
  if (!h) h = createOrOpen(widen("Local\\" + name));
  if (!h) {
    error_ = lastSystemError();
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  auto ms = limit.count() < 0 ? 0 : limit.count();
  DWORD r = WaitForSingleObject(h, ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms));
  switch (r) {
    case WAIT_OBJECT_0:
      state_ = State::Held;
      break;
    case WAIT_ABANDONED:
      state_ = State::Abandoned;
      break;
    case WAIT_TIMEOUT:
      state_ = State::Busy;
      break;
    default:
      state_ = State::WaitFailed;
      error_ = lastSystemError();
  }
}

ProcessLock::~ProcessLock() {
  if (handle_ == -1) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (locked()) ReleaseMutex(h);
  CloseHandle(h);
}

SessionMark::SessionMark(const std::string& name, const std::filesystem::path&) {
  HANDLE h = CreateMutexW(nullptr, FALSE, widen("Local\\" + name).c_str());
  DWORD e = GetLastError();
  if (!h) {
    // Denied: an elevated process of this user made it, so it exists.
    state_ = e == ERROR_ACCESS_DENIED ? State::Elsewhere : State::Unavailable;
    return;
  }
  if (e == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    state_ = State::Elsewhere;
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  state_ = State::Ours;
}

SessionMark::~SessionMark() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace dv
