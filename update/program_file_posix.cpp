/*
 * Resolves the /proc/self/exe link; a failed read gives an empty path.
 */
#include <filesystem>

#include "update/update.h"

namespace dv {

std::filesystem::path runningProgramFile() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace dv
