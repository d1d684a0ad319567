// What every command word's action sees: its arguments and the configuration.
// The table of words and actions belongs to the program's entry (app/commands.cpp).
#pragma once

#include <span>
#include <string>

#include "core/config.h"

namespace dv {

using Args = std::span<const std::string>;

// A command's action: returns normally on success; a failure ends the process
// through fatalf (status 1).
using CommandAction = void (*)(Config& cfg, Args args);

}  // namespace dv
