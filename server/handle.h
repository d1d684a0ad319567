// One server job: printed under the work lock, written to the history and the
// journal, and its outcome reported to the server.
#pragma once

#include <string>

#include "base/clock.h"
#include "core/config.h"
#include "server/job.h"

namespace dv {

// Prints one job under the work lock and reports it.
// Prints one job under the work lock and reports it.
void handle(Config& cfg, const Job& job, Clock& clock = systemClock());
// Up to five tries, 2, 4, 6, 8 and 10 s apart; false when all failed.
bool report(const Config& cfg, const std::string& id, const JobResult& result,
            Clock& clock = systemClock());

}  // namespace dv
