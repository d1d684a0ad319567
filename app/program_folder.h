// The working folder of every start of the agent: its own folder.
#pragma once

#include <string>
#include <vector>

namespace dv {

// Makes the program's own folder the working folder, so that nothing planted
// in the folder the agent was started from is ever picked up. Arguments that
// name existing files or folders relative to the old working folder (not the
// command word) come back absolute, so a print from a console keeps working.
std::vector<std::string> enterProgramFolder(std::vector<std::string> args);

}  // namespace dv
