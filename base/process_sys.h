// The per-system half of base/process.h: starting, waiting and ending a child
// and reading its output pipe. process.cpp builds the shared behaviour on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/process.h"

namespace dv::sys {

// The read end of a child's output pipe.
class PipeIn {
 public:
  virtual ~PipeIn() = default;
  // Blocks until some bytes arrive; 0 once every writer has closed its end.
  virtual size_t read(char* buf, size_t size) = 0;
};

class Child {
 public:
  // Closes this process's handles only; the child runs on.
  virtual ~Child() = default;
  virtual unsigned long pid() const = 0;
  virtual std::optional<int> wait(std::chrono::milliseconds limit) = 0;
  virtual void kill() = 0;
};

struct Spawned {
  std::unique_ptr<Child> child;
  std::unique_ptr<PipeIn> output;  // captureOutput only
};

Result<Spawned> spawn(const ProcessOptions& opts);

// "NAME=value" entries with `overrides` set or replaced; names compare
// case-insensitively on Windows, exactly elsewhere. Order is kept, new ones last.
std::vector<std::string> mergeEnvironment(
    std::vector<std::string> current,
    const std::vector<std::pair<std::string, std::string>>& overrides, bool ignoreCase);

}  // namespace dv::sys
