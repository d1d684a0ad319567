// The status lines and the tray tip as the job loop's reports move them.
#include "ui/status.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "support/chat_unread.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStatusForTesting();
    chatUnread = 0;
  }
  void TearDown() override {
    resetStatusForTesting();
    chatUnread = 0;
  }
  // Noon of a fixed day in local time, so that "earlier today" stays today.
  static SystemTime noon() {
    SystemTime t = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 12h;
    return t - std::chrono::seconds(toLocal(t).offsetSeconds);
  }
  static std::string clock(SystemTime t) {
    LocalTime l = toLocal(t);
    return format("%02d:%02d", l.hour, l.minute);
  }
};

TEST_F(StatusTest, AtStartNothingIsKnown) {
  auto [link, printers] = statusLines(noon());
  EXPECT_EQ(link, "Подключаюсь к серверу…");
  EXPECT_EQ(printers, "Принтеров не видно. Подключите термопринтер к компьютеру.");
  EXPECT_EQ(trayTip(), "Dorvanelle: подключаюсь к серверу");
  EXPECT_FALSE(isUnpaired());
}

TEST_F(StatusTest, LinkLineFollowsThePollsWithTheLastPrint) {
  SystemTime now = noon();
  statusOnline(std::nullopt);
  EXPECT_EQ(statusLines(now).first, "Привязан к аккаунту, связь с сервером есть.");
  EXPECT_EQ(trayTip(), "Dorvanelle: работает, связь есть");

  statusPrinted(now - 3h - 53min);
  EXPECT_EQ(statusLines(now).first,
            "Привязан к аккаунту, связь с сервером есть. Последняя печать сегодня в 08:07.");

  // Yesterday evening: day and month.
  statusPrinted(now - 15h);
  EXPECT_EQ(statusLines(now).first,
            "Привязан к аккаунту, связь с сервером есть. Последняя печать 04.03 в 21:00.");

  // Offline: never a suffix.
  statusOnline(Error("нет сети"));
  EXPECT_EQ(statusLines(now).first,
            "Нет связи с сервером, пробую снова. Печать продолжится сама, когда связь вернётся.");
  EXPECT_EQ(trayTip(), "Dorvanelle: нет связи с сервером");

  statusOnline(std::nullopt);
  EXPECT_EQ(statusLines(now).first,
            "Привязан к аккаунту, связь с сервером есть. Последняя печать 04.03 в 21:00.");
}

TEST_F(StatusTest, UnpairedWinsAndPairingKeepsTheOldOnlineState) {
  SystemTime now = noon();
  statusUnpaired(true);
  EXPECT_TRUE(isUnpaired());
  EXPECT_EQ(statusLines(now).first,
            "Не привязан к приложению Тиркалона. Перетащенные файлы печатаю сам, интернет для "
            "этого не нужен.");
  EXPECT_EQ(trayTip(), "Dorvanelle: печатает перетащенные файлы");
  statusPrinted(now);
  EXPECT_EQ(statusLines(now).first,
            "Не привязан к приложению Тиркалона. Перетащенные файлы печатаю сам, интернет для "
            "этого не нужен. Последняя печать сегодня в " +
                clock(now) + ".");

  // Paired, no poll answered yet: offline until the first poll goes through.
  statusUnpaired(false);
  EXPECT_EQ(statusLines(now).first,
            "Нет связи с сервером, пробую снова. Печать продолжится сама, когда связь вернётся.");
}

TEST_F(StatusTest, PrinterLineListsTitlesInOrder) {
  statusPrinters({{"tcp:127.0.0.1:9100", "tcp", "127.0.0.1:9100"}, {"com:COM3", "com", "COM3"}});
  // The serial port chosen for dropped files is a printer like the others.
  EXPECT_EQ(statusLines(noon(), "com:COM3").second,
            "Принтеры: Сетевой принтер 127.0.0.1:9100, Принтер на порту COM3.");
  EXPECT_EQ(statusPrinterList().size(), 2u);
  statusPrinters({});
  EXPECT_EQ(statusLines(noon()).second,
            "Принтеров не видно. Подключите термопринтер к компьютеру.");
}

TEST_F(StatusTest, UnreadChatShowsInTheTipOnlyWhileOnline) {
  chatUnread = 1;
  statusOnline(std::nullopt);
  EXPECT_EQ(trayTip(), "Dorvanelle: новый ответ в чате");
  statusOnline(Error("нет сети"));
  EXPECT_EQ(trayTip(), "Dorvanelle: нет связи с сервером");
  statusUnpaired(true);
  EXPECT_EQ(trayTip(), "Dorvanelle: печатает перетащенные файлы");
}

TEST_F(StatusTest, PrintTimeAcrossMidnightAndYears) {
  SystemTime now = noon();
  EXPECT_EQ(printedWhen(now - 12h, now), "сегодня в 00:00");  // local midnight counts as today
  EXPECT_EQ(printedWhen(now - 12h - 1min, now), "04.03 в 23:59");
  EXPECT_EQ(printedWhen(now - 365 * 24h, now), "05.03 в 12:00");
}

// Serial ports the system lists with nothing chosen on them come last and are
// counted, not named: the real printers are not hidden behind them.
TEST_F(StatusTest, IdleSerialPortsAreCountedAtTheEnd) {
  std::vector<PrinterInfo> list = {{"com:COM1", "com", "COM1"},
                                   {"com:COM2", "com", "COM2"},
                                   {"spool:Xprinter", "spool", "Xprinter"},
                                   {"com:COM3", "com", "COM3"},
                                   {"tcp:10.0.0.5", "tcp", "10.0.0.5"}};
  statusPrinters(list);
  struct {
    const char* chosen;
    std::string line;
    std::vector<std::string> order;
  } cases[] = {
      {"",
       "Принтеры: Xprinter, Сетевой принтер 10.0.0.5 и 3 COM-порта без принтера.",
       {"spool:Xprinter", "tcp:10.0.0.5", "com:COM1", "com:COM2", "com:COM3"}},
      {"com:COM2",
       "Принтеры: Принтер на порту COM2, Xprinter, Сетевой принтер 10.0.0.5 и 2 "
       "COM-порта без принтера.",
       {"com:COM2", "spool:Xprinter", "tcp:10.0.0.5", "com:COM1", "com:COM3"}},
  };
  for (const auto& c : cases) {
    std::string line = statusLines(noon(), c.chosen).second;
    PrintersLineParts parts = statusPrintersParts(c.chosen);
    EXPECT_EQ(printersLine(parts.titles, parts.titles.size(), parts.idlePorts), line);
    std::vector<std::string> order;
    for (const PrinterInfo& p : printersInOrder(list, c.chosen)) order.push_back(p.ID);
    EXPECT_EQ(order, c.order) << c.chosen;
  }
  EXPECT_EQ(printersLine({"A", "B", "C"}, 1, 6), "Принтеры: A, ещё 2 и 6 COM-портов без принтера.");
  EXPECT_EQ(printersLine({"A"}, 1, 1), "Принтеры: A и 1 COM-порт без принтера.");
  // Only a port the system lists: no printer is seen.
  statusPrinters({{"com:COM1", "com", "COM1"}});
  EXPECT_EQ(statusLines(noon()).second,
            "Принтеров не видно, есть только 1 COM-порт без принтера. Подключите термопринтер к "
            "компьютеру.");
}

// The window names as many printers as fit in two lines of its box; the
// rest are counted.
TEST(PrintersLine, NamesWhatFitsAndCountsTheRest) {
  std::vector<std::string> six = {"Термопринтер Xprinter (USB)",
                                  "Microsoft Print to PDF",
                                  "Microsoft XPS Document Writer",
                                  "OneNote",
                                  "Fax",
                                  "Сетевой принтер 127.0.0.1:3664"};
  EXPECT_EQ(printersLine(six, 6),
            "Принтеры: Термопринтер Xprinter (USB), Microsoft Print to PDF, "
            "Microsoft XPS Document Writer, OneNote, Fax, Сетевой принтер "
            "127.0.0.1:3664.");
  struct Case {
    size_t limit;  // the longest text (bytes) that fits
    std::string line;
  } cases[] = {
      {1000, printersLine(six, 6)},
      {124, "Принтеры: Термопринтер Xprinter (USB), Microsoft Print to PDF и ещё 4."},
      {93, "Принтеры: Термопринтер Xprinter (USB) и ещё 5."},
      // Nothing fits: one name is shown all the same.
      {5, "Принтеры: Термопринтер Xprinter (USB) и ещё 5."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitPrintersLine(six, [&](const std::string& t) { return t.size() <= c.limit; }),
              c.line)
        << c.limit;
  EXPECT_EQ(fitPrintersLine({}, [](const std::string&) { return true; }),
            "Принтеров не видно. Подключите термопринтер к компьютеру.");
  EXPECT_EQ(fitPrintersLine({"Fax"}, [](const std::string&) { return false; }), "Принтеры: Fax.");
}

}  // namespace
}  // namespace dv
