// What core/told.h holds, put into the window's first status line and the
// tray tip: the user sees a rollback or stopped backups wherever they look.
#pragma once

#include <string>
#include <vector>

#include "core/told.h"

namespace dv {

// Line 1 with each text to be told below it.
std::string withTold(const std::string& line1, const std::vector<Told>& told);
// The short forms first, so that the tip's 127 characters keep them.
std::string toldTip(const std::string& tip, const std::vector<Told>& told);

}  // namespace dv
