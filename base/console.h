// The console: texts for the user on standard output, the log's mirror on
// standard error. On a Windows console text goes through WriteConsoleW (the C
// runtime would garble UTF-8 there); redirected, the UTF-8 bytes pass unchanged.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// Operands separated by one blank, ended by a line break.
void printLine(std::initializer_list<std::string_view> parts);

// One line from standard input without its line break; nullopt at the end of input.
std::optional<std::string> readStdinLine();

// True when exactly one process, this one, is attached to the console: the
// program was started by a double click and owns its console window.
bool ownConsole();
// Detaches from the console (FreeConsole); nothing on Linux.
void detachConsole();

}  // namespace dv
