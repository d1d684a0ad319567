/*
 * Wraps the C library's environment calls; names and values are first copied into std::string,
 * because those calls need a terminating zero that a string_view does not promise.
 */
#include <cstdlib>
#include <string>

#include "base/env.h"

namespace dv {

std::string getEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

bool hasEnv(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

void setEnv(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unsetEnv(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

}  // namespace dv
