#include "update/commands.h"

#include "core/log.h"
#include "update/update.h"

namespace dv {

void cmdUpdate(Config& cfg, Args) {
  auto r = checkUpdate(cfg, true);
  // A refused manifest is reported to the server: the report goes out first.
  waitUpdateReports(std::chrono::seconds(40));
  if (!r) fatalf("обновление: %v", r.error());
}

}  // namespace dv
