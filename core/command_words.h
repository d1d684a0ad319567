// What every command word's action sees: its arguments and the configuration.
// The table of words and actions belongs to the program's entry.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace dv {

// The command words: a first argument that is one is never taken for a file name.
bool isCommandWord(std::string_view word);
const std::vector<std::string_view>& commandWords();

using Args = std::span<const std::string>;

// A command's action: returns normally on success; a failure ends the process
// through fatalf (status 1).
using CommandAction = void (*)(Config& cfg, Args args);

}  // namespace dv
