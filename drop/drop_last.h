// Copies of the last printed and the last failed dropped file, kept for the
// diagnostic report (two fixed slots in the drop-last folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

// Files above 5 MB are not kept. The slot is "failed" when `error` is given.
void saveLastDrop(std::string_view name, std::string_view data, const std::optional<Error>& error);

struct LastDrop {
  std::string description;  // one compact JSON object: at, error, kind, name, ok, size
  std::string data;         // the file's bytes
};
// The failed slot when it is complete, else the printed one, else nothing.
std::optional<LastDrop> lastDrop();

}  // namespace dv
