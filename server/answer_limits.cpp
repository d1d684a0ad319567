#include "server/answer_limits.h"

#include <mutex>
#include <set>
#include <string>

#include "core/log.h"

namespace dv {

uint64_t answerLimit(std::string_view path) {
  constexpr uint64_t MiB = 1 << 20;
  if (path == "/agent/poll") return 64 * MiB;     // a job's data
  if (path == "/agent/settings") return 4 * MiB;  // kMaxPrinterSettings printers
  // A pass, a claim, a notice list, a manifest, an archive's description, or
  // an error text (shown cut, but read whole up to here).
  return 1 * MiB;
}

void noteListCut(std::string_view list, size_t count, size_t cap) {
  static std::mutex mu;
  static std::set<std::string, std::less<>> logged;
  {
    std::lock_guard lock(mu);
    if (!logged.emplace(list).second) return;
  }
  logf("ответ сервера: в списке %s %d элементов, беру первые %d", list, count, cap);
}

}  // namespace dv
