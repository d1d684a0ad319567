#include "server/answer_limits.h"

#include <mutex>
#include <set>
#include <string>

#include "core/log.h"

namespace dv {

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
