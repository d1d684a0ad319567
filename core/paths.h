// Where the agent keeps its files: the data folder (AppData\Dorvanelle), the
// legacy agent's data folder and the install folder (LOCALAPPDATA\Dorvanelle).
// None of these creates anything.
#pragma once

#include <filesystem>

namespace dv {

std::filesystem::path appDir();
std::filesystem::path oldAppDir();
std::filesystem::path installDir();
std::filesystem::path configPath();

}  // namespace dv
