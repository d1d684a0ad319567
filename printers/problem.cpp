/*
 * Defines the shared error kinds for printer failures and turns an error of such a kind into a
 * Russian sentence for the user. The lookup compares the error with each kind in turn and takes
 * the first match. An error of no listed kind keeps its own message.
 */
#include "printers/problem.h"

#include <array>
#include <string_view>
#include <utility>

namespace dv {

const Error errPrinterAbsent("принтер не найден");
const Error errPortBusy("порт принтера занят");
const Error errPortUnavailable("порт принтера не открывается");
const Error errPrinterStopped("принтер перестал принимать данные");
const Error errPrinterTakesNone("принтер не принимает данные");
const Error errQueueAbsent("нет такой очереди печати");
const Error errQueueRefused("очередь печати не приняла задание");

std::string printerProblemText(const Error& e) {
  // Holds pointers to the kinds above, so an error is matched against those very objects. A new
  // kind needs a row here and a larger array size; without a row its raw message is shown.
  static const std::array<std::pair<const Error*, std::string_view>, 7> texts = {{
      {&errPrinterAbsent,
       "Принтер не найден: он выключен, отсоединён или подключён к другому порту. Проверьте "
       "кабель и питание или выберите в окне другой принтер."},
      {&errPortBusy,
       "Порт принтера занят другой программой. Закройте её и перетащите файл ещё раз."},
      {&errPortUnavailable,
       "Порт принтера не открывается. Проверьте кабель и питание принтера и перетащите файл ещё "
       "раз."},
      {&errPrinterStopped,
       "Принтер перестал принимать данные. Проверьте кабель и питание и перетащите файл ещё раз."},
      {&errPrinterTakesNone,
       "Принтер не принимает данные. Проверьте, что он включён и готов: крышка закрыта, этикетки "
       "на месте."},
      {&errQueueAbsent,
       "Этого принтера больше нет среди принтеров Windows. Выберите в окне другой принтер."},
      {&errQueueRefused,
       "Windows не приняла этикетку в очередь печати. Проверьте принтер в параметрах Windows "
       "(«Принтеры и сканеры») и перетащите файл ещё раз."},
  }};
  for (auto [kind, text] : texts)
    if (e.is(*kind)) return std::string(text);
  return e.message();
}

}  // namespace dv
