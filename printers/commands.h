// The list word: the printers this agent sees, one line each.
#pragma once

#include "core/command.h"

namespace dv {

void cmdList(Config& cfg, Args args);

}  // namespace dv
