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

// The Windows program is a window program: no console opens for a double
// click, a drop on its shortcut, Send To or the sign-in start. Typed in cmd or
// PowerShell it borrows that console (AttachConsole(ATTACH_PARENT_PROCESS)) so
// that the command words print there. Called once at start, before any output.
void attachParentConsole();
// True when the process has no console and no standard output: started from
// the shell (a double click, a shortcut, Send To, the Run key) or detached. What
// a console would have shown goes to the window or a message box then.
bool noConsole();
// True when the console in use is the shell's, borrowed at start: a shell
// does not always wait for a window program (cmd at its prompt, PowerShell),
// so a question read from it would race the shell for the user's typing.
bool borrowedConsole();
// Lets go of a borrowed console (FreeConsole); nothing on Linux.
void detachConsole();

// A message box of its own ("Dorvanelle", OK, in front) for a process that has
// no console; blocks until the user closes it. Standard output on Linux.
void messageBox(std::string_view text, bool warning);

}  // namespace dv
