#include "ui/status.h"

#include <algorithm>
#include <mutex>

#include "base/format.h"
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
  return s.printers;
}

namespace {
constexpr std::string_view kNoPrinters =
    "Принтеров не видно. Подключите термопринтер к компьютеру.";

std::vector<std::string> titlesOf(const std::vector<PrinterInfo>& printers) {
  std::vector<std::string> titles;
  for (const PrinterInfo& p : printers) titles.push_back(printerTitle(p.ID, p.Kind, p.Name));
  return titles;
}
}  // namespace

std::vector<std::string> statusPrinterTitles() {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  return titlesOf(s.printers);
}

std::string printersLine(const std::vector<std::string>& titles, size_t shown) {
  if (titles.empty()) return std::string(kNoPrinters);
  shown = std::clamp<size_t>(shown, 1, titles.size());
  std::string line = "Принтеры: ";
  for (size_t i = 0; i < shown; ++i) line += (i ? ", " : "") + titles[i];
  if (shown < titles.size()) line += format(" и ещё %d", titles.size() - shown);
  return line + ".";
}

std::string fitPrintersLine(const std::vector<std::string>& titles,
                            const std::function<bool(const std::string&)>& fits) {
  for (size_t shown = titles.size(); shown > 1; --shown) {
    std::string line = printersLine(titles, shown);
    if (fits(line)) return line;
  }
  return printersLine(titles, 1);
}

std::string printedWhen(SystemTime t, SystemTime now) {
  LocalTime a = toLocal(t), b = toLocal(now);
  std::string clock = format("%02d:%02d", a.hour, a.minute);
  if (a.year == b.year && a.month == b.month && a.day == b.day) return "сегодня в " + clock;
  return format("%02d.%02d в ", a.day, a.month) + clock;
}

std::pair<std::string, std::string> statusLines(SystemTime now) {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  std::string suffix;
  if (s.printed != SystemTime{}) suffix = " Последняя печать " + printedWhen(s.printed, now) + ".";
  std::string link;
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

  std::vector<std::string> titles = titlesOf(s.printers);
  return {link, printersLine(titles, titles.size())};
}

std::string trayTip() {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  if (s.unpaired) return "Dorvanelle: печатает перетащенные файлы";
  if (!s.known) return "Dorvanelle: подключаюсь к серверу";
  if (s.online && chatUnread.load() > 0) return "Dorvanelle: новый ответ в чате";
  if (s.online) return "Dorvanelle: работает, связь есть";
  return "Dorvanelle: нет связи с сервером";
}

void resetStatusForTesting() {
  agentStatus& s = status();
  std::lock_guard lock(s.mu);
  s.known = s.online = s.unpaired = false;
  s.printers.clear();
  s.printed = {};
}

}  // namespace dv
