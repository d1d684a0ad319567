#include "base/process.h"
#include "update/update.h"

namespace dv {

namespace {

class ProcessChild final : public Child {
 public:
  explicit ProcessChild(Process p) : p_(std::move(p)) {}
  std::optional<int> wait(std::chrono::milliseconds limit) override { return p_.wait(limit); }
  void kill() override { p_.kill(); }

 private:
  Process p_;
};

}  // namespace

Result<std::unique_ptr<Child>> startBackground(const std::string& exe, const Env& env) {
  ProcessOptions o;
  o.program = exe;
  o.args = {"background"};
  o.env = env;
  o.detached = true;
  auto p = startProcess(o);
  if (!p) return fail(p.error());
  return std::unique_ptr<Child>(new ProcessChild(std::move(*p)));
}

}  // namespace dv
