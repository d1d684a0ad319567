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

// Limits where the system looks for DLLs loaded by name to its own folder
// (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32), so that a file
// planted beside the downloaded program or in the current folder is never
// loaded in place of a system DLL. Called first thing at start; nothing on Linux.
void hardenDllSearch();

// The id of this process, for temporary file names no other process uses.
long currentProcessId();

}  // namespace dv
