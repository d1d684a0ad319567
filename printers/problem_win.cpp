/*
 * Sorts the Windows error code of a failed open into three problem kinds, with errPortUnavailable
 * for unlisted codes.
 */
#include <windows.h>

#include "printers/problem.h"

namespace dv {

const Error& portOpenProblem(long systemCode) {
  // Back to DWORD, the type GetLastError gives.
  switch (static_cast<DWORD>(systemCode)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
      return errPrinterAbsent;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return errPortBusy;
    default:
      return errPortUnavailable;
  }
}

}  // namespace dv
