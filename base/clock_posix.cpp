#include "base/clock.h"

namespace dv {

// CLOCK_MONOTONIC does not advance while the system is suspended.
Clock::time_point awakeNow() { return std::chrono::steady_clock::now(); }

}  // namespace dv
