/*
 * Joins the parts first, so that the whole line goes out in one write call.
 */
#include "base/console.h"

namespace dv {

void printLine(std::initializer_list<std::string_view> parts) {
  std::string line;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) line += ' ';
    first = false;
    line.append(p);
  }
  line += '\n';
  writeStdout(line);
}

}  // namespace dv
