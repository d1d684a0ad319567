// Printer problems carry their kind through the transports' messages, and the
// window words each kind plainly; other errors keep their own text.
#include "printers/problem.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace dv {
namespace {

TEST(PrinterProblem, EachKindIsAPlainSentenceTheSystemWordsStayInTheMessage) {
  Error system("File not found");
  struct {
    Error error;
    const char* starts;
  } cases[] = {
      {Error::marked(errPrinterAbsent, errorf("порт занят или недоступен: %w", system)),
       "Принтер не найден: он выключен, отсоединён или подключён к другому порту."},
      {Error::marked(errPortBusy, errorf("порт занят или недоступен: %w", system)),
       "Порт принтера занят другой программой."},
      {Error::marked(errPortUnavailable, errorf("порт занят или недоступен: %w", system)),
       "Порт принтера не открывается."},
      {Error::marked(errPrinterStopped, errorf("запись в принтер: %w", system)),
       "Принтер перестал принимать данные."},
      {errPrinterTakesNone, "Принтер не принимает данные. Проверьте, что он включён"},
      {Error::marked(errQueueAbsent, errorf("нет принтера %q: %w", "Q", system)),
       "Этого принтера больше нет среди принтеров Windows."},
      {Error::marked(errQueueRefused, errorf("запись в очередь: %w", system)),
       "Windows не приняла этикетку в очередь печати."},
  };
  for (const auto& c : cases) {
    std::string text = printerProblemText(c.error);
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
    EXPECT_EQ(text.find("File not found"), std::string::npos) << text;
    // Wrapped again on the way (the drop flow makes the message a sentence): still known.
    Error wrapped = Error::withCause("Что-то другое.", c.error);
    EXPECT_EQ(printerProblemText(wrapped), text);
  }
  // Not a printer problem of these kinds: its own words.
  EXPECT_EQ(printerProblemText(Error("нет связи с принтером 127.0.0.1:1: в соединении отказано")),
            "нет связи с принтером 127.0.0.1:1: в соединении отказано");
}

}  // namespace
}  // namespace dv
