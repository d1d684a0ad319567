// Child processes: started hidden (no console window) or detached, with their
// own environment; waited for with a limit, their output collected, ended.
// Every program the agent starts goes through here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace dv {

struct ProcessOptions {
  std::string program;            // full path (UTF-8)
  std::vector<std::string> args;  // after the program name; quoted as Windows expects
  // Variables set or replaced for the child ("NAME", "value"); the rest is inherited.
  std::vector<std::pair<std::string, std::string>> env;
  // Detached: no console, own process group, outlives this process (0x208 on
  // Windows), and no show state: its window comes up as it asks.
  // Otherwise the child is hidden: CREATE_NO_WINDOW, SW_HIDE.
  bool detached = false;
  // Standard output and standard error go, interleaved, into one text (at most
  // 8 MiB are kept); otherwise both go nowhere. Standard input is always empty.
  bool captureOutput = false;
  std::string workDir;  // empty: this process's
};

// A started child as the code that watches it sees it: a Process, or a test's
// stand-in for one.
class Child {
 public:
  virtual ~Child() = default;
  // The exit status once the child ended within `limit`; nullopt while it runs.
  virtual std::optional<int> wait(std::chrono::milliseconds limit) = 0;
  // Ends the child at once (TerminateProcess / SIGKILL).
  virtual void kill() = 0;
};

// A started child. Destruction neither waits for nor ends it.
class Process final : public Child {
 public:
  Process() = default;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process() override;

  unsigned long pid() const { return pid_; }
  std::optional<int> wait(std::chrono::milliseconds limit) override;
  void kill() override;
  // Captured output so far (captureOutput only); complete after wait() returned a status.
  std::string output();

 private:
  friend Result<Process> startProcess(const ProcessOptions&);
  struct State;
  State* s_ = nullptr;
  unsigned long pid_ = 0;
};

Result<Process> startProcess(const ProcessOptions& opts);

struct ProcessResult {
  int exitCode = 0;
  std::string output;  // both streams, when captured
};

// Starts the child, waits at most `limit` and collects its output; a child
// still running at the limit is ended and the call fails with "не завершилась за %d с".
Result<ProcessResult> runProcess(ProcessOptions opts, std::chrono::milliseconds limit);

}  // namespace dv
