// A dropped path as the file system sees it. Errors carry the system's own
// text only: the user is shown it after "Файл не открывается: ".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace dv {

struct PathFacts {
  bool folder = false;
  uint64_t size = 0;
};

Result<PathFacts> examinePath(const std::filesystem::path& path);

// The whole file; more than `limit` bytes fails with errTooLarge (base/files.h).
Result<std::string> readDroppedFile(const std::filesystem::path& path, uint64_t limit);

}  // namespace dv
