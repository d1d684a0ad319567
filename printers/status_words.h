// What a printer's status answer means for the person waiting for a label.
#pragma once

#include <string>
#include <string_view>

namespace dv {

// The problems in a status text of Print ("head open, out of paper") in plain
// Russian, joined by ", " ("открыта печатающая головка, кончились этикетки");
// empty when the printer reports none ("ready", "printing", the queue's
// "spooler: printed", or nothing at all).
std::string printerProblems(std::string_view status);

}  // namespace dv
