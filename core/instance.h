// One resident agent per Windows session, and one print at a time across all
// of the user's agent processes (named mutexes in the session's namespace).
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace dv {

// "принтер занят другой печатью больше 10 минут"
extern const Error errPrinterBusy;

// True when this process may be the agent (it then holds "Local\Dorvanelle").
bool acquireInstance();
// True when another process holds the instance mutex; this process's state is kept.
bool instanceRunning();
// Gives up the instance mutex (the update hand-over lets the new version take it).
void releaseInstance();

// Runs `print` while holding the lock of `printer` (its identifier), waiting
// at most `limit`; errPrinterBusy when the lock stays taken. One lock per
// printer, for every user of the computer: two agents never write to one
// printer at once, and prints to different printers never wait for each
// other. The same thread takes and releases it.
Result<> withPrintLock(std::string_view printer, std::chrono::milliseconds limit,
                       const std::function<Result<>()>& print);

}  // namespace dv
