// The processors this process may run on.
#pragma once

namespace dv {

// Cores in the process's affinity (a program started pinned to two cores
// sees two), at least 1.
int usableCores();

}  // namespace dv
