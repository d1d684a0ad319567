#include "core/install.h"
#include "core/install_system.h"

namespace dv {

PSResult runPS(const std::string& script, std::chrono::milliseconds limit) {
  return runPSWith(install::powershellProgram(), script, limit);
}

// Until child processes can be run, PowerShell counts as absent: shortcut
// placement fails and is tried again at the next start.
PSResult runPSWith(const std::string&, const std::string&, std::chrono::milliseconds) {
  return {"", Error("PowerShell не запущен")};
}

}  // namespace dv
