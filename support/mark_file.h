// The one-number files of the support channels (chat.json, notices.json):
// {"last":N}, written straight to the file; a missing or damaged file reads as 0.
#pragma once

#include <cstdint>
#include <filesystem>

namespace dv {

int64_t loadMark(const std::filesystem::path& path);
// Write errors are ignored: the mark then lives in memory for this run.
void saveMark(const std::filesystem::path& path, int64_t last);

}  // namespace dv
