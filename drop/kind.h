// What a dropped file is: a PDF, a picture, or commands for a printer already.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

// The TSPL setup commands that mark a raw TSPL file when one is its first word.
const std::set<std::string, std::less<>>& tsplCommands();

// "pdf", "png", "jpeg", "tspl", "zpl" or "unknown". The content decides; the
// name's extension only when no content rule matched. `name` is a base name.
std::string detectKind(std::string_view name, std::string_view data);

// Labels in a raw file: "PRINT " commands of TSPL or "^XZ" ends of ZPL, at least 1.
int rawLabels(std::string_view kind, std::string_view data);

// A raw file for one printer language sent to a printer of the other; both
// languages upper-case ("TSPL", "ZPL").
Error langMismatch(std::string_view fileLang, std::string_view printerLang);

}  // namespace dv
