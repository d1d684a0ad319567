// The table of command words and the program's entry function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/command_words.h"

namespace dv {

// Set by the background word before the agent starts, on the main thread.
extern bool backgroundMode;

struct Command {
  std::string_view word;
  CommandAction action;
  // For the help word: the arguments and one line on what it does; a word
  // without a line (a second spelling of help) is not listed.
  std::string_view usage = {};
  std::string_view what = {};
};
const std::vector<Command>& commandTable();

// The program: start-up order, files on the command line, dispatch. Returns the
// exit status. `args` are the arguments after the program name, in UTF-8.
int agentMain(std::vector<std::string> args);

}  // namespace dv
