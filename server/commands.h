// The command words of the server link: pair CODE, test PRINTER [SIZE].
#pragma once

#include "core/command.h"

namespace dv {

void cmdPair(Config& cfg, Args args);
void cmdTest(Config& cfg, Args args);

}  // namespace dv
