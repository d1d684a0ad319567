/*
 * Writes straight to descriptors 1 and 2 and reads lines through std::cin; the functions about
 * borrowed consoles have nothing to do here.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "base/console.h"

namespace dv {

namespace {
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    // A signal interrupted the call before any byte was written: try again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // write may accept only part of the text; the next round sends the rest.
    text.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

void writeStdout(std::string_view text) { writeAll(1, text); }
void writeStderr(std::string_view text) { writeAll(2, text); }

std::optional<std::string> readStdinLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  // getline removes only the '\n' of a "\r\n" ending.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void attachParentConsole() {}
bool noConsole() { return false; }
bool borrowedConsole() { return false; }
void detachConsole() {}
void messageBox(std::string_view text, bool) {
  writeAll(1, text);
  writeAll(1, "\n");
}

}  // namespace dv
