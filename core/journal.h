// The print journal printed.log: ids of server jobs that were printed, so that a
// job handed out again is never printed twice.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

std::filesystem::path journalPath();
bool journalHas(std::string_view id);
// Appends "id time" and forces it to disk.
Result<> journalAdd(std::string_view id);

// Keeps a line-based file short: more than `limit` pieces (cut after each line
// break) leave the last `keep`. Errors leave the file as it was.
void trimLines(const std::filesystem::path& path, size_t limit, size_t keep);
void journalTrim(const std::filesystem::path& path);

}  // namespace dv
