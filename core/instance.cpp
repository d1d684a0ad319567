#include "core/instance.h"

namespace dv {

const Error errPrinterBusy("принтер занят другой печатью больше 10 минут");

Result<Process> startDetached(const std::string& path, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) {
  ProcessOptions o;
  o.program = path;
  o.args = args;
  o.detached = true;
  for (const std::string& e : environment) {
    size_t eq = e.find('=', 1);
    if (eq == std::string::npos) continue;
    o.env.emplace_back(e.substr(0, eq), e.substr(eq + 1));
  }
  return startProcess(o);
}

}  // namespace dv
