/*
 * Implements a one-place signal and two clocks that differ only in now(). A post sets pending_
 * under the mutex and wakes one waiter; whoever takes the signal clears the flag under the same
 * mutex, so each signal is taken once. Both clocks pass wait() on to the Signal.
 */
#include "base/clock.h"

#include <thread>
#include <utility>

namespace dv {

void Signal::post() {
  std::lock_guard lock(mu_);
  pending_ = true;
  cv_.notify_one();
}

bool Signal::take() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, false);
}

bool Signal::waitFor(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mu_);
  // The flag is tested before sleeping, so an earlier post returns at once, and a spurious wake-up
  // does not end the wait.
  if (!cv_.wait_for(lock, limit, [this] { return pending_; })) return false;
  pending_ = false;
  return true;
}

namespace {

class SystemClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(duration d) override { std::this_thread::sleep_for(d); }
  bool wait(Signal& signal, duration limit) override { return signal.waitFor(limit); }
};

}  // namespace

// Defined per system (clock_win.cpp, clock_posix.cpp).
Clock::time_point awakeNow();

namespace {

class AwakeClock final : public Clock {
 public:
  time_point now() override { return awakeNow(); }
  void sleep(duration d) override { std::this_thread::sleep_for(d); }
  bool wait(Signal& signal, duration limit) override { return signal.waitFor(limit); }
};

}  // namespace

Clock& awakeClock() {
  static AwakeClock clock;
  return clock;
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

Clock::duration fromSeconds(double s) {
  // The cast cuts toward zero, dropping any part below one tick.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace dv
