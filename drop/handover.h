// A second process that printed files from its command line tells the user:
// through the running agent's drop panel, or in a message box of its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace dv {

// The data word of the copy-data record: "PDKV", first character in the lowest byte.
constexpr uint64_t kDropTextTag = 'P' | ('D' << 8) | ('K' << 16) | (uint64_t{'V'} << 24);
// The longest text the agent's window accepts, in UTF-8 bytes.
constexpr size_t kDropTextMax = 4096;

// Hands the text to the running agent's window (class "DorvanelleWindow");
// true only when the window answered that it took it. Waits at most 3 s.
// The Linux build has no agent window: always false.
bool notifyRunning(std::string_view text);

// A message box with the text, a warning icon for an error and an information
// icon otherwise; returns when the user closed it. The Linux build prints the
// text on standard output instead.
void dropBox(std::string_view text, bool isError);

}  // namespace dv
