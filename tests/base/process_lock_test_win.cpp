// The session's mutexes as an agent started elevated leaves them: the user's
// normal processes may wait on them and release them (SYNCHRONIZE and
// MUTEX_MODIFY_STATE), and CreateMutexW fails with access denied.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <sddl.h>

#include <thread>

#include "base/process_lock.h"
#include "base/utf.h"
#include "base/win_handle.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

class RestrictedMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "DorvanelleTest-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Owned by another principal, as the elevated agent's mutex is (by the
    // Administrators): Wine gives an object's owner every right whatever its list says.
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"O:SYD:(A;;0x00100001;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    mutex_.reset(CreateMutexW(&sa, FALSE, wname().c_str()));
    LocalFree(sd);
    ASSERT_TRUE(mutex_);
    // The situation itself: without it the tests below would prove nothing.
    UniqueHandle again(CreateMutexW(nullptr, FALSE, wname().c_str()));
    ASSERT_FALSE(again) << "this system does not enforce the mutex's security";
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  std::wstring wname() const { return widen("Local\\" + name_); }

  std::string name_;
  UniqueHandle mutex_;  // the elevated process's handle, with every right
};

TEST_F(RestrictedMutex, MarkCountsAsHeldElsewhere) {
  EXPECT_EQ(SessionMark(name_, "").state(), SessionMark::State::Elsewhere);
}

TEST_F(RestrictedMutex, LockIsTakenAndReleased) {
  DWORD whileHeld = 0, afterwards = 0;
  {
    ProcessLock lock(name_, "", 1s);
    ASSERT_EQ(lock.state(), ProcessLock::State::Held);
    std::thread([&] { whileHeld = WaitForSingleObject(mutex_.get(), 0); }).join();
  }
  std::thread([&] {
    afterwards = WaitForSingleObject(mutex_.get(), 0);
    if (afterwards == WAIT_OBJECT_0) ReleaseMutex(mutex_.get());
  }).join();
  EXPECT_EQ(whileHeld, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(afterwards, static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(RestrictedMutex, LockWaitsForTheElevatedHolder) {
  ASSERT_EQ(WaitForSingleObject(mutex_.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ProcessLock::State state = ProcessLock::State::NoLock;
  std::thread([&] { state = ProcessLock(name_, "", 100ms).state(); }).join();
  ReleaseMutex(mutex_.get());
  EXPECT_EQ(state, ProcessLock::State::Busy);
}

TEST(ProcessLockWin, OwnerThreadEndingWithoutReleaseLeavesItAbandoned) {
  std::string name = "DorvanelleTest-" + std::to_string(GetCurrentProcessId()) + "-abandoned";
  ProcessLock* leaked = nullptr;
  std::thread([&] { leaked = new ProcessLock(name, "", 1s); }).join();
  ASSERT_EQ(leaked->state(), ProcessLock::State::Held);
  {
    ProcessLock next(name, "", 1s);
    EXPECT_EQ(next.state(), ProcessLock::State::Abandoned);
    EXPECT_TRUE(next.locked());
  }
  delete leaked;
}

TEST(ProcessLockWin, MachineLockLivesInTheGlobalNamespace) {
  std::string name = "DorvanelleTest-" + std::to_string(GetCurrentProcessId()) + "-global";
  ProcessLock lock(name, "", 1s, ProcessLock::Scope::Machine);
  ASSERT_EQ(lock.state(), ProcessLock::State::Held);
  DWORD global = 0, local = 0, other = 0;
  std::thread([&] {
    UniqueHandle g(OpenMutexW(SYNCHRONIZE, FALSE, widen("Global\\" + name).c_str()));
    global = g ? WaitForSingleObject(g.get(), 0) : WAIT_FAILED;
    // The session's namespace holds no mutex of that name.
    UniqueHandle l(OpenMutexW(SYNCHRONIZE, FALSE, widen("Local\\" + name).c_str()));
    local = l ? WaitForSingleObject(l.get(), 0) : ERROR_FILE_NOT_FOUND;
    other = static_cast<DWORD>(ProcessLock(name, "", 50ms, ProcessLock::Scope::Machine).state());
  }).join();
  EXPECT_EQ(global, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(local, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(other, static_cast<DWORD>(ProcessLock::State::Busy));
}

}  // namespace
}  // namespace dv
