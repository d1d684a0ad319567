// Printer problems a person can act on. The transports mark their errors with
// these kinds (the messages stay as they are, system texts included, for the
// log, the history and the server); the window shows each kind as a plain
// sentence that says what to do.
#pragma once

#include <string>

#include "base/error.h"

namespace dv {

extern const Error errPrinterAbsent;     // nothing at that port, or the USB printer is gone
extern const Error errPortBusy;          // another program holds the port
extern const Error errPortUnavailable;   // the port does not open for another reason
extern const Error errPrinterStopped;    // a write to the port or interface failed
extern const Error errPrinterTakesNone;  // the printer took no byte in time
extern const Error errQueueAbsent;       // no such Windows print queue
extern const Error errQueueRefused;      // the queue refused the job or its data

// The kind of a failed open of a port or printer interface by its system
// error code: errPrinterAbsent, errPortBusy or errPortUnavailable.
const Error& portOpenProblem(long systemCode);

// The sentence for a printer problem of the kinds above; other errors keep
// their own text. The system's words are left to the log.
std::string printerProblemText(const Error& e);

}  // namespace dv
