// The Linux build has no window and no tray: the agent prints without them.
#include <sys/utsname.h>

#include "base/env.h"
#include "base/format.h"
#include "base/utf.h"
#include "ui/window.h"

namespace dv {

void startUI(Config&) {}

bool showRunning() { return false; }

bool openURL(std::string_view) { return false; }

std::filesystem::path userDesktop() { return pathFromUtf8(getEnv("HOME")) / "Desktop"; }

std::string osVersion() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return format("%s %s %s", u.sysname, u.release, u.machine);
}

}  // namespace dv
