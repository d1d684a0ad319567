// Windows command lines: CreateProcessW takes one text that the started
// program splits again by the C runtime's rules (CommandLineToArgvW).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dv {

// One argument quoted so that it comes back unchanged (blanks, quotes, backslashes).
std::string quoteWindowsArg(std::string_view arg);
// The arguments quoted and joined by blanks.
std::string windowsCommandLine(const std::vector<std::string>& args);

}  // namespace dv
