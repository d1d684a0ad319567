// Print queues are a Windows thing: on this system a spool printer cannot be
// reached, and there is no print service whose events could be read.
#include "printers/spool.h"

namespace dv {

Result<std::string> writeSpool(std::string_view, std::string_view) {
  return fail(Error("на этой системе такой порт не поддерживается"));
}

Result<std::string> writeSpool(std::string_view, printStream&) {
  return fail(Error("на этой системе такой порт не поддерживается"));
}

std::string spoolFailedEvent(std::string_view, size_t, SystemTime) { return ""; }

}  // namespace dv
