// Environment variables in UTF-8 (read and written as UTF-16 on Windows, so
// that a profile folder named in Cyrillic letters comes through intact).
#pragma once

#include <string>
#include <string_view>

namespace dv {

// An unset variable reads as empty.
std::string getEnv(std::string_view name);
bool hasEnv(std::string_view name);
void setEnv(std::string_view name, std::string_view value);
void unsetEnv(std::string_view name);

}  // namespace dv
