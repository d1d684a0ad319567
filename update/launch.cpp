#include "base/env.h"
#include "core/instance.h"
#include "update/update.h"

namespace dv {

// The started program, watched through the system's process handle.
std::unique_ptr<Child> adoptChild(const ProcessHandle& h);

Result<std::unique_ptr<Child>> startBackground(const std::string& exe, const Env& env) {
  // The added variables are set here for the moment of the start, so that the
  // child inherits them with the rest of the environment.
  struct Restore {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    ~Restore() {
      for (auto& [k, v] : saved) v ? setEnv(k, *v) : unsetEnv(k);
    }
  } restore;
  for (const auto& [k, v] : env) {
    restore.saved.emplace_back(k, hasEnv(k) ? std::optional<std::string>(getEnv(k)) : std::nullopt);
    setEnv(k, v);
  }
  auto p = startDetached(exe, {"background"}, {});
  if (!p) return fail(p.error());
  return adoptChild(*p);
}

}  // namespace dv
