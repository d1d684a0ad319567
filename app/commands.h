// The table of command words and the program's entry function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"

namespace dv {

// The command words, each with its action; a word without one (setup,
// loginitem) is still never taken for a file name, and answers as unknown.
struct Command {
  std::string_view word;
  CommandAction action;
  // For the help word: the arguments and one line on what it does; a word
  // without a line (a second spelling of help) is not listed.
  std::string_view usage = {};
  std::string_view what = {};
};
const std::vector<Command>& commandTable();
// A row of the table.
bool isCommandWord(std::string_view word);

// True when the arguments after the program name are files to print: the first
// is no command word, does not begin with "-" and names a file or folder.
bool isDropArgs(const std::vector<std::string>& args);

// The program: start-up order, files on the command line, dispatch. Returns the
// exit status. `args` are the arguments after the program name, in UTF-8.
int agentMain(std::vector<std::string> args);

}  // namespace dv
