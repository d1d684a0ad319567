/*
 * Counts the set bits of the affinity mask: 0b1010 means two cores.
 */
#include <windows.h>

#include <bit>

#include "base/cpu.h"

namespace dv {

int usableCores() {
  DWORD_PTR process = 0, system = 0;
  // Windows reports a zero mask for a process with threads in several processor groups.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace dv
