/*
 * Sorts the errno of a failed open into three problem kinds; unlisted codes count as
 * errPortUnavailable.
 */
#include <cerrno>

#include "printers/problem.h"

namespace dv {

const Error& portOpenProblem(long systemCode) {
  switch (systemCode) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return errPrinterAbsent;
    case EBUSY:
    case EACCES:
    case EPERM:
      return errPortBusy;
    default:
      return errPortUnavailable;
  }
}

}  // namespace dv
