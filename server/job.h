// One server job and the requests around it: the poll (what the agent sees,
// what the server hands out) and the result report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "printers/printers.h"
#include "server/features.h"
#include "server/printer_settings.h"

namespace dv {

struct Job {
  std::string ID;
  std::string Printer;
  std::string Format;
  std::string Data;  // Base64
  int64_t Attempt = 0;
};

struct PollAnswer {
  std::optional<Job> job;
  double pollEvery = 0;  // seconds
  std::optional<PrinterSettingsMap> settings;
  std::optional<FeatureList> features;
};

// The poll body: app, platform, printers (null when none), version.
std::string pollRequest(const std::vector<PrinterInfo>& printers);
// Keys in any letter case, unknown keys ignored; a key of the wrong type is a
// failure, as is anything but an object (or null) at the top.
Result<PollAnswer> parsePollAnswer(std::string_view body);
// The same, taking the body apart: a job's data is kept in the body's own
// buffer rather than copied (what is left in `body` is unspecified).
Result<PollAnswer> takePollAnswer(std::string& body);

struct JobResult {
  std::string status;                        // "printed" or "failed"
  std::optional<std::string> printerStatus;  // when the transport ran, or for a duplicate
  std::optional<std::string> error;          // when failed
};
std::string resultRequest(const JobResult& result);

// A job id the agent can keep in its journal and put into the result path:
// not empty, no blanks, control characters, "/", "\", "?" or "#", and not
// "." or ".." (plain or percent-encoded).
bool usableJobId(std::string_view id);

}  // namespace dv
