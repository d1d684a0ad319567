// Printing dropped files one after the other: from the window's drop panel
// ("window") or from the command line ("cli", also the Desktop shortcut and
// Send To).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "drop/summary.h"

namespace dv {

// Called just before each file: (index from 0, number of files, base name).
using DropProgress = std::function<void(size_t index, size_t count, const std::string& name)>;

// One result per path, in the given order; a failed file never stops the others.
std::vector<dropResult> printDropped(const Config& cfg, const std::vector<std::string>& paths,
                                     std::string_view mode, const DropProgress& progress = {});
dropResult printDroppedFile(const Config& cfg, const std::string& path, std::string_view mode);

// Prints the files named on the command line and tells the user; the exit status.
int dropCLI(const Config& cfg, const std::vector<std::string>& args);

}  // namespace dv
