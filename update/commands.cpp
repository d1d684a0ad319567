/*
 * Runs one manual update check and hands any failure to fatalf.
 */
#include "update/commands.h"

#include "core/log.h"
#include "update/update.h"

namespace dv {

void cmdUpdate(Config& cfg, Args) {
  if (auto r = checkUpdate(cfg, true); !r) fatalf("обновление: %v", r.error());
}

}  // namespace dv
