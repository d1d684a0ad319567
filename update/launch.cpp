/*
 * Starts a program as a detached background process, handed back as a Child to watch, and holds
 * the process's single set of window hooks.
 */
#include "base/process.h"
#include "update/update.h"
#include "update/window_hooks.h"

namespace dv {

WindowHooks& windowHooks() {
  static WindowHooks hooks;
  return hooks;
}

Result<std::unique_ptr<Child>> startBackground(const std::string& exe, const Env& env) {
  ProcessOptions o;
  o.program = exe;
  o.args = {"background"};
  o.env = env;
  o.detached = true;
  auto p = startProcess(o);
  if (!p) return fail(p.error());
  return std::unique_ptr<Child>(new Process(std::move(*p)));
}

}  // namespace dv
