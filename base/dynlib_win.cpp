#include <windows.h>

#include "base/dynlib.h"
#include "base/files.h"

namespace dv {

Result<void*> loadLibrary(const std::filesystem::path& path) {
  // The full path and the altered search order: the library's own imports
  // are system DLLs, nothing is looked up beside the program.
  HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!h) return fail(lastSystemError());
  return reinterpret_cast<void*>(h);
}

Result<void*> librarySymbol(void* library, const std::string& name) {
  FARPROC f = GetProcAddress(static_cast<HMODULE>(library), name.c_str());
  if (!f) return fail(lastSystemError());
  return reinterpret_cast<void*>(f);
}

void freeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace dv
