// The command words of the program and the entry function.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace dv {

// Set by the background word on the main thread before other threads start.
extern bool backgroundMode;

// The thirteen words that are never taken for a file name.
bool isCommandWord(std::string_view word);
const std::vector<std::string_view>& commandWords();

using Args = std::span<const std::string>;

// A command's action: returns normally on success; a failure ends the process
// through fatalf (status 1).
using CommandAction = void (*)(Config& cfg, Args args);

struct Command {
  std::string_view word;
  CommandAction action;
};
const std::vector<Command>& commandTable();

// Prints "Нажмите Enter, чтобы закрыть окно." and waits for a line (or the end of input).
void pressEnter();

// The program: start-up order, files on the command line, dispatch. Returns the
// exit status. `args` are the arguments after the program name, in UTF-8.
int agentMain(std::vector<std::string> args);

}  // namespace dv
