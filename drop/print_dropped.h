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
// Called while a file of several labels goes to the printer, each time the
// printer has started on another label: (the file's index from 0, number of
// files, base name, the label from 1, the file's labels).
using LabelProgress = std::function<void(size_t index, size_t count, const std::string& name,
                                         size_t label, size_t labels)>;

// One result per path, in the given order; a failed file never stops the others.
std::vector<dropResult> printDropped(const Config& cfg, const std::vector<std::string>& paths,
                                     std::string_view mode, const DropProgress& progress = {},
                                     const LabelProgress& labels = {});
// `onLabel` hears (label from 1, labels) as for LabelProgress.
dropResult printDroppedFile(const Config& cfg, const std::string& path, std::string_view mode,
                            const std::function<void(size_t label, size_t labels)>& onLabel = {});

// The label the printer is at when it has taken `bytes` of data whose labels
// end at `ends`: the first label not yet taken whole, from 1; the last one
// once all are taken.
size_t labelAt(const std::vector<size_t>& ends, size_t bytes);

// Prints the files named on the command line and tells the user; the exit status.
int dropCLI(const Config& cfg, const std::vector<std::string>& args);

}  // namespace dv
