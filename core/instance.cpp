#include "core/instance.h"

namespace dv {

const Error errPrinterBusy("принтер занят другой печатью больше 10 минут");

}  // namespace dv
