// Printers installed in Windows: the data goes to the print queue as one RAW
// document and the job is watched until its outcome is known.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

// On success the status text is "spooler: printed".
Result<std::string> writeSpool(std::string_view queue, std::string_view data);

}  // namespace dv
