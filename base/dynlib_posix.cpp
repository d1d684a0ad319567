/*
 * Wraps the dl* calls, turning a null result into an error with dlerror's text.
 */
#include <dlfcn.h>
#include <unistd.h>

#include "base/dynlib.h"

namespace dv {

Result<void*> loadLibrary(const std::filesystem::path& path) {
  // RTLD_NOW resolves every function at once, so a missing one fails here, not at its first call.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    return fail(why ? why : "dlopen");
  }
  return h;
}

Result<void*> librarySymbol(void* library, const std::string& name) {
  // Clears an older error, so the text read below belongs to this lookup.
  dlerror();
  void* f = dlsym(library, name.c_str());
  if (!f) {
    const char* why = dlerror();
    return fail(why ? why : "dlsym " + name);
  }
  return f;
}

void freeLibrary(void* library) { dlclose(library); }

long currentProcessId() { return static_cast<long>(getpid()); }

void hardenDllSearch() {}

}  // namespace dv
