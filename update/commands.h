// The update word: a check now, asked for by the user.
#pragma once

#include "core/command.h"

namespace dv {

void cmdUpdate(Config& cfg, Args args);

}  // namespace dv
