// The user's Documents folder: the known folder on Windows, else home + "Documents".
#pragma once

#include <filesystem>

namespace dv {

std::filesystem::path documentsFolder();

}  // namespace dv
