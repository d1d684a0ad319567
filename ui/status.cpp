/*
 * Keeps one record of the agent's state and turns it into the Russian texts a person reads.
 * Reports overwrite single fields, and the readers build their text from whatever was stored last.
 * Functions that touch the record take its mutex for their whole body, while the ordering,
 * line-building and date helpers work on their arguments alone. The mutex is not recursive, so
 * code holding it may call those helpers but not another function that locks.
 */
#include "ui/status.h"

#include <algorithm>
#include <mutex>

#include "base/format.h"
#include "base/russian.h"
#include "drop/target.h"
#include "support/chat_unread.h"

namespace dv {

namespace {

struct agentStatus {
  std::mutex mu;
  bool known = false;
  bool online = false;
  bool unpaired = false;
  std::vector<PrinterInfo> printers;
  SystemTime printed{};  // the zero time: nothing printed yet
};

// Built on first use, which the language makes thread-safe, so whichever thread reports first
// finds a ready record.
agentStatus& status() {
  static agentStatus s;
  return s;
}

}  // namespace

void statusOnline(const std::optional<Error>& err) {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  s.known = true;
  s.online = !err;
}

void statusPrinters(const std::vector<PrinterInfo>& list) {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  s.printers = list;
}

void statusUnpaired(bool flag) {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  s.unpaired = flag;
  // Waiting for a pairing counts as a known state. Clearing the flag leaves `known` and `online`
  // alone, so the texts then follow the last poll result.
  if (flag) s.known = true;
}

bool isUnpaired() {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  return s.unpaired;
}

void statusPrinted(SystemTime t) {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  s.printed = t;
}

std::vector<PrinterInfo> statusPrinterList() {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  // The copy is made before the guard releases the mutex, so the caller can walk it without a
  // lock.
  return s.printers;
}

namespace {
constexpr std::string_view kNoPrinters =
    "Принтеров не видно. Подключите термопринтер к компьютеру.";

}  // namespace

bool idlePort(const PrinterInfo& p, std::string_view chosen) {
  return p.Kind == "com" && p.ID != chosen;
}

std::vector<PrinterInfo> printersInOrder(const std::vector<PrinterInfo>& list,
                                         std::string_view chosen) {
  std::vector<PrinterInfo> out = list;
  // Stable, so both groups keep their order: COM3, A, COM4, B with COM4 chosen becomes A, COM4, B,
  // COM3.
  std::ranges::stable_partition(out, [&](const PrinterInfo& p) { return !idlePort(p, chosen); });
  return out;
}

// Titles and count are taken under one lock and so belong to the same list; the caller can then
// measure text with the mutex free.
PrintersLineParts statusPrintersParts(std::string_view chosen) {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  PrintersLineParts parts;
  for (const PrinterInfo& p : s.printers) {
    if (idlePort(p, chosen))
      ++parts.idlePorts;
    else
      parts.titles.push_back(printerTitle(p.ID, p.Kind, p.Name));
  }
  return parts;
}

std::string printersLine(const std::vector<std::string>& titles, size_t shown, size_t idlePorts) {
  std::string ports =
      format("%d %s без принтера", idlePorts,
             pluralRu(static_cast<long long>(idlePorts), "COM-порт", "COM-порта", "COM-портов"));
  if (titles.empty()) {
    if (idlePorts == 0) return std::string(kNoPrinters);
    return "Принтеров не видно, есть только " + ports + ". Подключите термопринтер к компьютеру.";
  }
  // `titles` is not empty here, so the bounds are valid: 0 becomes 1, and a number too large names
  // all.
  shown = std::clamp<size_t>(shown, 1, titles.size());
  std::string line = "Принтеры: ";
  for (size_t i = 0; i < shown; ++i) line += (i ? ", " : "") + titles[i];
  size_t hidden = titles.size() - shown;
  // "и" joins only the last part: five titles with two shown and two idle ports end in ", ещё 3 и
  // 2 COM-порта без принтера.".
  if (hidden > 0 && idlePorts > 0) return line + format(", ещё %d и ", hidden) + ports + ".";
  if (hidden > 0) return line + format(" и ещё %d.", hidden);
  if (idlePorts > 0) return line + " и " + ports + ".";
  return line + ".";
}

std::string fitPrintersLine(const std::vector<std::string>& titles,
                            const std::function<bool(const std::string&)>& fits, size_t idlePorts) {
  // Drops one title from the end per try. The one-title line is returned without asking `fits`,
  // and an empty list skips the loop.
  for (size_t shown = titles.size(); shown > 1; --shown) {
    std::string line = printersLine(titles, shown, idlePorts);
    if (fits(line)) return line;
  }
  return printersLine(titles, 1, idlePorts);
}

std::string printedWhen(SystemTime t, SystemTime now) {
  LocalTime a = toLocal(t), b = toLocal(now);
  std::string clock = format("%02d:%02d", a.hour, a.minute);
  // Compares calendar days, not elapsed time: a print at 23:50 seen at 00:10 already gets its
  // date.
  if (a.year == b.year && a.month == b.month && a.day == b.day) return "сегодня в " + clock;
  return format("%02d.%02d в ", a.day, a.month) + clock;
}

std::pair<std::string, std::string> statusLines(SystemTime now, std::string_view chosen) {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  std::string suffix;
  if (s.printed != SystemTime{}) suffix = " Последняя печать " + printedWhen(s.printed, now) + ".";
  std::string link;
  // Unpaired outranks the link state. The last print time is added only here and when online.
  if (s.unpaired)
    link =
        "Не привязан к приложению Тиркалона. Перетащенные файлы печатаю сам, интернет для этого "
        "не нужен." +
        suffix;
  else if (s.known && s.online)
    link = "Привязан к аккаунту, связь с сервером есть." + suffix;
  else if (s.known)
    link = "Нет связи с сервером, пробую снова. Печать продолжится сама, когда связь вернётся.";
  else
    link = "Подключаюсь к серверу…";

  std::vector<std::string> titles;
  size_t idle = 0;
  for (const PrinterInfo& p : s.printers) {
    if (idlePort(p, chosen))
      ++idle;
    else
      titles.push_back(printerTitle(p.ID, p.Kind, p.Name));
  }
  return {link, printersLine(titles, titles.size(), idle)};
}

std::string trayTip() {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  if (s.unpaired) return "Dorvanelle: печатает перетащенные файлы";
  if (!s.known) return "Dorvanelle: подключаюсь к серверу";
  // An unread reply shows only while online, so a lost link is not hidden behind it.
  if (s.online && chatUnread.load() > 0) return "Dorvanelle: новый ответ в чате";
  if (s.online) return "Dorvanelle: работает, связь есть";
  return "Dorvanelle: нет связи с сервером";
}

// The unread chat count lives outside the record and is left as it is.
void resetStatusForTesting() {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  s.known = s.online = s.unpaired = false;
  s.printers.clear();
  s.printed = {};
}

}  // namespace dv
