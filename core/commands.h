// The command words of the agent core: autostart and uninstall.
#pragma once

#include "core/command.h"

namespace dv {

void cmdAutostart(Config& cfg, Args args);
void cmdUninstall(Config& cfg, Args args);

}  // namespace dv
