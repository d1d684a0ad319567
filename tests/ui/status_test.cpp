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
  EXPECT_EQ(statusLines(noon()).second,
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

}  // namespace
}  // namespace dv
