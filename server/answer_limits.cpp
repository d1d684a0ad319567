#include "server/answer_limits.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/log.h"

namespace dv {

uint64_t answerLimit(std::string_view path) {
  constexpr uint64_t KiB = 1024, MiB = KiB * KiB;
  static constexpr std::pair<std::string_view, uint64_t> kLimits[] = {
      {"/agent/poll", 64 * MiB},     // a job's data
      {"/agent/settings", 4 * MiB},  // kMaxPrinterSettings printers
      {"/agent/notices", 1 * MiB},   // kMaxNotices notices
      {"/agent/update", 1 * MiB},    // a signed manifest
      {"/agent/backup", 1 * MiB},    // one archive's description
      {"/agent/claim", 64 * KiB},    // a token and a device
      {"/agent/chat", 64 * KiB},     // a chat pass
      {"/agent/profile-link", 64 * KiB},
  };
  for (const auto& [known, limit] : kLimits)
    if (path == known) return limit;
  return 64 * KiB;  // results and reports: an error text at most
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
