// The job loop: the resident agent's main thread. It tells the server which
// printers it sees, prints the job the answer carries, reports the outcome,
// waits for a pairing when it has none and backs off while the server cannot
// be reached.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "core/config.h"
#include "printers/printers.h"
#include "server/job.h"

namespace dv {

// Never returns.
[[noreturn]] void run(Config& cfg);

// Returns once the configuration holds a token: a pairing from the window
// wakes it at once, otherwise it looks every 60 s.
void waitPairing(Config& cfg, Clock& clock = systemClock());
// The server refused the token: forget it in memory (config.json keeps it).
void forgetPairing(Config& cfg, const Error& error);

// "1s", "32s", "1m4s", "1h0m0s", "1.5s", "500ms".
std::string durationText(Clock::duration d);

// The pause a poll answer asks for, kept within sense: nothing for 0 (poll
// again at once), 1 s for a negative value, at most an hour.
Clock::duration pollPause(double pollEvery);

// The computer woke from sleep (the window hears it): a back-off running then
// ends, and the next poll goes out at once with the back-off from the start.
Signal& resumedSignal();
void systemResumed();

class JobLoop {
 public:
  explicit JobLoop(Config& cfg, Clock& clock = systemClock()) : cfg_(cfg), clock_(clock) {}

  // The start of run: the greeting line, the update and backup loops.
  void start();
  // One pass: pause, pairing, discovery, poll and what the answer asks for.
  // Memory running out on the way (an answer too big for this computer) ends
  // the pass like a failed poll: logged, then the back-off wait.
  void pass();

  Clock::duration backoff() const { return backoff_; }

 private:
  void poll();
  void applySettings(const PrinterSettingsMap& settings);
  void backOff(const Error& error, std::string_view line);

  Config& cfg_;
  Clock& clock_;
  std::vector<PrinterInfo> printers_;
  std::optional<Clock::time_point> discovered_;
  Clock::duration backoff_ = std::chrono::seconds(1);
};

}  // namespace dv
