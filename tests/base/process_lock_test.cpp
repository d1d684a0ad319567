// Locks and marks between processes, seen from two owners in one test process
// (flock()ed files and named mutexes both tell two owners apart there).
#include "base/process_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/dynlib.h"
#include "base/utf.h"
#include "self_process.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

std::string uniqueName(const std::string& what) {
  return "DorvanelleTest-" + std::to_string(currentProcessId()) + "-" + what;
}

TEST(SessionMark, OneHolderAtATime) {
  std::string name = uniqueName("mark");
  auto file = pathFromUtf8(testing::tempDir("mark")) / "instance.lock";
  auto first = std::make_unique<SessionMark>(name, file);
  EXPECT_EQ(first->state(), SessionMark::State::Ours);
  EXPECT_EQ(SessionMark(name, file).state(), SessionMark::State::Elsewhere);
  first.reset();
  EXPECT_EQ(SessionMark(name, file).state(), SessionMark::State::Ours);
}

TEST(ProcessLock, BusyWhileAnotherHoldsItThenFree) {
  std::string name = uniqueName("lock");
  auto file = pathFromUtf8(testing::tempDir("lock")) / "print.lock";
  ProcessLock::State other = ProcessLock::State::NoLock;
  {
    ProcessLock held(name, file, 1s);
    ASSERT_EQ(held.state(), ProcessLock::State::Held);
    // Another thread: a Windows mutex lets its owning thread in again.
    std::thread([&] { other = ProcessLock(name, file, 50ms).state(); }).join();
    EXPECT_EQ(other, ProcessLock::State::Busy);
  }
  std::thread([&] { other = ProcessLock(name, file, 1s).state(); }).join();
  EXPECT_EQ(other, ProcessLock::State::Held);
}

}  // namespace
}  // namespace dv
