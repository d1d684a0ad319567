/*
 * Gives the POSIX host name, kept terminated by a spare zero byte.
 */
#include <unistd.h>

#include "server/pairing.h"

namespace dv {

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace dv
