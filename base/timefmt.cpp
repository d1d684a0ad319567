/*
 * Converts between clock time points and their text forms. toLocal splits a time into wall-clock
 * fields and works out the zone offset; rfc3339 and logStamp print those fields. parseRfc3339 goes
 * the other way with the same day count, daysFromCivil, and never consults the local zone. unixNow
 * stands apart and reads the time through a replaceable function.
 */
#include "base/timefmt.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "base/format.h"

namespace dv {

int64_t daysFromCivil(int y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, with March as month 0. For July, (153 * 4 + 2) / 5 = 122, the sum of
  // March to June (31 + 30 + 31 + 30).
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

LocalTime toLocal(SystemTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  LocalTime lt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
  // The offset is what the local wall clock reads minus the UTC seconds; strftime's
  // %z gives a zone name on Windows, so it is computed here.
  int64_t wall = daysFromCivil(lt.year, lt.month, lt.day) * 86400 + lt.hour * 3600 +
                 lt.minute * 60 + lt.second;
  lt.offsetSeconds = static_cast<int>(wall - static_cast<int64_t>(secs));
  return lt;
}

std::string rfc3339(SystemTime t) {
  LocalTime lt = toLocal(t);
  int off = lt.offsetSeconds;
  char sign = off < 0 ? '-' : '+';
  // The sign is printed apart, so the division works on the absolute value: -12600 prints as
  // -03:30.
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", lt.year, lt.month,
                lt.day, lt.hour, lt.minute, lt.second, sign, off / 3600, off / 60 % 60);
  return buf;
}

std::string rfc3339Now() { return rfc3339(std::chrono::system_clock::now()); }

std::string logStamp(SystemTime t) {
  LocalTime lt = toLocal(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", lt.year, lt.month, lt.day,
                lt.hour, lt.minute, lt.second);
  return buf;
}

// Writes out only on success; on false it keeps its old value.
bool parseRfc3339(std::string_view s, SystemTime& out) {
  int y, mo, d, h, mi, sec;
  auto num = [&](size_t pos, size_t len, int& v) {
    if (pos + len > s.size()) return false;
    v = 0;
    for (size_t k = pos; k < pos + len; ++k) {
      if (s[k] < '0' || s[k] > '9') return false;
      v = v * 10 + (s[k] - '0');
    }
    return true;
  };
  // Nineteen characters of date and time plus a Z is the shortest form. This check also keeps the
  // fixed indexes below within the text.
  if (s.size() < 20) return false;
  if (!num(0, 4, y) || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, h) || s[13] != ':' ||
      !num(14, 2, mi) || s[16] != ':' || !num(17, 2, sec))
    return false;
  // Second 60 is a leap second; the sum below carries it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
  size_t i = 19;
  int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int64_t scale = 100000000;
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // ".25" gives 200000000 + 50000000 nanoseconds. From the tenth digit on scale is 0, so
      // further digits are accepted but add nothing.
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return false;
  }
  if (i >= s.size()) return false;
  int offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!num(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !num(i + 4, 2, om))
      return false;
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return false;
  }
  if (i != s.size()) return false;
  // Subtracting the offset leads to UTC: 09:05+03:00 becomes 06:05.
  int64_t secs = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - offset;
  out = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
  return true;
}

namespace {
int64_t systemUnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
// Atomic, so replacing the function while another thread calls unixNow is no data race.
std::atomic<int64_t (*)()> nowFn{systemUnixNow};
}  // namespace

int64_t unixNow() { return nowFn.load()(); }
void setUnixNowForTesting(int64_t (*now)()) { nowFn = now ? now : systemUnixNow; }

}  // namespace dv
