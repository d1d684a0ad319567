// The print service's failure report about a job that left the queue without
// a verdict: event 372 ("the document failed to print") in its event logs,
// found with the system's event-log tool and matched on queue and byte count.
#include <cstdint>
#include <utility>

#include "base/format.h"
#include "base/utf.h"
#include "printers/spool.h"

namespace dv {
namespace {

constexpr int kAttempts = 6;
constexpr std::chrono::milliseconds kAttemptPause{500};
// Events are stamped by the print service, whose clock may run a little
// ahead of the moment the agent noted.
constexpr std::chrono::seconds kClockMargin{2};

constexpr std::string_view eventLogs[] = {"Microsoft-Windows-PrintService/Admin",
                                          "Microsoft-Windows-PrintService/Operational"};

bool digitsOnly(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal number that fits in 32 bits.
bool parseUint32(std::string_view s, uint32_t& out) {
  if (!digitsOnly(s)) return false;
  uint64_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

// The value of a numeric character reference's digits ("#1069", "#x442"), or 0.
char32_t numericReference(std::string_view ref) {
  if (ref.size() < 2 || ref[0] != '#') return 0;
  const bool hex = ref[1] == 'x' || ref[1] == 'X';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return 0;
  uint32_t cp = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) return 0;
    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  return cp <= 0x10FFFF ? cp : 0;
}

// The tool escapes &, <, > and quotes in element text: a queue named "A&B"
// stands there as "A&amp;B". Anything that is not a reference stays as it is.
std::string resolveReferences(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
  std::string out;
  size_t i = 0;
  for (size_t amp; (amp = s.find('&', i)) != std::string_view::npos;) {
    out.append(s.substr(i, amp - i));
    i = amp + 1;
    size_t semi = s.find(';', amp);
    if (semi == std::string_view::npos) {
      out += '&';
      continue;
    }
    std::string_view ref = s.substr(amp + 1, semi - amp - 1);
    std::string decoded;
    for (const auto& [name, text] : named)
      if (ref == name) decoded = text;
    if (char32_t cp = numericReference(ref); decoded.empty() && cp != 0) appendUtf8(decoded, cp);
    if (decoded.empty()) {
      out += '&';
      continue;
    }
    out += decoded;
    i = semi + 1;
  }
  out.append(s.substr(i));
  return out;
}

// The first "SystemTime='…'" of an event, or empty.
std::string_view systemTime(std::string_view event) {
  constexpr std::string_view key = "SystemTime='";
  size_t at = event.find(key);
  if (at == std::string_view::npos) return {};
  size_t start = at + key.size();
  size_t end = event.find('\'', start);
  if (end == std::string_view::npos) return {};
  return event.substr(start, end - start);
}

// The text of one matching event, or empty.
std::string describeEvent(std::string_view event, std::string_view queue, size_t size,
                          SystemTime started) {
  std::string_view stamp = systemTime(event);
  if (stamp.empty()) return "";
  if (param(event, 3) != queue) return "";
  const std::string bytes = std::to_string(size);
  if (param(event, 5) != bytes) return "";
  SystemTime at;
  if (!parseRfc3339(stamp, at)) return "";
  if (at < started - kClockMargin) return "";

  std::string text = "событие 372";
  uint32_t code = 0;
  if (parseUint32(param(event, 10), code)) text += format(", ошибка 0x%X", code);
  std::string reached = param(event, 6);
  if (!reached.empty()) text += ", до принтера дошло " + reached + " из " + bytes + " байт";
  return text;
}

}  // namespace

std::string param(std::string_view event, int n) {
  const std::string open = format("<Param%d>", n);
  const std::string close = format("</Param%d>", n);
  for (size_t at = event.find(open); at != std::string_view::npos; at = event.find(open, at + 1)) {
    size_t start = at + open.size();
    size_t end = event.find('<', start);
    if (end == std::string_view::npos) return "";
    if (event.substr(end).starts_with(close))
      return resolveReferences(event.substr(start, end - start));
  }
  return "";
}

std::vector<std::string> eventQueryArgs(std::string_view logName) {
  return {"qe", std::string(logName),
          "/q:*[System[(EventID=372) and TimeCreated[timediff(@SystemTime) <= 300000]]]", "/f:xml",
          "/rd:true", "/c:20",
          // UTF-16: a queue name outside the console's code page would come back as "?".
          "/uni:true"};
}

std::string matchFailedEvent(std::string_view xml, std::string_view queue, size_t size,
                             SystemTime started) {
  constexpr std::string_view end = "</Event>";
  size_t from = 0;
  while (from <= xml.size()) {
    size_t cut = xml.find(end, from);
    std::string_view event =
        xml.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
    std::string text = describeEvent(event, queue, size, started);
    if (!text.empty()) return text;
    if (cut == std::string_view::npos) break;
    from = cut + end.size();
  }
  return "";
}

std::string spoolFailedEvent(EventLog& log, std::string_view queue, size_t size,
                             SystemTime started) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string xml;
    for (std::string_view name : eventLogs) xml += log.run(eventQueryArgs(name));
    std::string text = matchFailedEvent(xml, queue, size, started);
    if (!text.empty()) return text;
    // The print service writes the event a moment after the job left the queue.
    log.sleep(kAttemptPause);
  }
  return "";
}

}  // namespace dv
