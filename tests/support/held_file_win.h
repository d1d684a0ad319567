// A file held open the way another program (a virus scanner, an editor)
// holds it: reading and writing shared, deleting and renaming not.
#pragma once

#include <windows.h>

#include <filesystem>

#include "base/win_handle.h"

namespace dv {

inline UniqueHandle holdWithoutDeleteSharing(const std::filesystem::path& file) {
  return UniqueHandle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
}

}  // namespace dv
