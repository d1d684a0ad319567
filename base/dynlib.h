// Loading a dynamic library by path and finding its functions by name.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace dv {

// An opaque library handle; never null on success.
Result<void*> loadLibrary(const std::filesystem::path& path);
Result<void*> librarySymbol(void* library, const std::string& name);
void freeLibrary(void* library);

// The id of this process, for temporary file names no other process uses.
long currentProcessId();

}  // namespace dv
