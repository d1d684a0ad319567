#include "base/format.h"
#include "base/process.h"
#include "core/install.h"
#include "core/install_system.h"

namespace dv {

PSResult runPS(const std::string& script, std::chrono::milliseconds limit) {
  return runPSWith(install::powershellProgram(), script, limit);
}

PSResult runPSWith(const std::string& program, const std::string& script,
                   std::chrono::milliseconds limit) {
  ProcessOptions opts;
  opts.program = program;
  opts.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
               "Bypass",     "-EncodedCommand", encodePS(script)};
  opts.captureOutput = true;
  PSResult out;
  auto r = runProcess(std::move(opts), limit);
  if (!r) {
    out.error = errorf("PowerShell: %w", r.error());
    return out;
  }
  out.output = collapseSpace(r->output);
  if (r->exitCode != 0) out.error = Error(format("PowerShell завершился с кодом %d", r->exitCode));
  return out;
}

}  // namespace dv
