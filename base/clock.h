// Time as the job loop sees it: now, sleeping, and waiting for a signal with a
// limit. The loop takes a Clock so that its back-off and its minute-long waits
// can be checked without waiting for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dv {

// A signal queue with room for one signal.
class Signal {
 public:
  // Never blocks: a signal already waiting absorbs this one.
  void post();
  // Takes a waiting signal without waiting.
  bool take();
  // Waits at most `limit` for a signal and takes it.
  bool waitFor(std::chrono::steady_clock::duration limit);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
};

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep(duration d) = 0;
  // True when a signal came (and was taken) before `limit` passed.
  virtual bool wait(Signal& signal, duration limit) = 0;
};

// The real clock.
Clock& systemClock();
// The real clock whose now() stands still while the computer sleeps
// (QueryUnbiasedInterruptTime on Windows; Linux's monotonic clock already
// does): for limits that count the program's own running time, such as the
// minutes a new version has to come online.
Clock& awakeClock();

// Seconds (fractions allowed) as a clock duration.
Clock::duration fromSeconds(double s);

}  // namespace dv
