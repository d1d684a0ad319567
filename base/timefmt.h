// Local time as the agent writes it: RFC 3339 with seconds and a numeric zone
// offset (2026-12-24T09:05:00+03:00), and the log's "2026/12/24 09:05:00".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dv {

using SystemTime = std::chrono::system_clock::time_point;

struct LocalTime {
  int year, month, day, hour, minute, second;
  int offsetSeconds;  // local time minus UTC
};

LocalTime toLocal(SystemTime t);
std::string rfc3339(SystemTime t);
std::string rfc3339Now();
std::string logStamp(SystemTime t);

// Parses RFC 3339 ("Z" or a numeric offset, optional fraction); false when malformed.
bool parseRfc3339(std::string_view text, SystemTime& out);

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int y, unsigned m, unsigned d);

// The current Unix time in seconds; tests move it (nullptr: the system clock again).
int64_t unixNow();
void setUnixNowForTesting(int64_t (*now)());

}  // namespace dv
