#include "ui/status.h"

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

  std::string printers;
  if (s.printers.empty()) {
    printers = "Принтеров не видно. Подключите термопринтер к компьютеру.";
  } else {
    printers = "Принтеры: ";
    std::vector<std::string> titles;
    for (const PrinterInfo& p : s.printers) titles.push_back(printerTitle(p.ID, p.Kind, p.Name));
    for (size_t i = 0; i < titles.size(); ++i) printers += (i ? ", " : "") + titles[i];
    printers += ".";
  }
  return {link, printers};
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
