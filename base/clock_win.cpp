#include <windows.h>

#include "base/clock.h"

namespace dv {

Clock::time_point awakeNow() {
  // 100 ns units since start-up, without the time spent asleep or hibernating.
  ULONGLONG t = 0;
  QueryUnbiasedInterruptTime(&t);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<ULONGLONG, std::ratio<1, 10000000>>(t)));
}

}  // namespace dv
