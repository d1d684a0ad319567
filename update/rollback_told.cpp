// A rollback told to the user, not only to the log and the server.
#include "base/format.h"
#include "core/told.h"
#include "update/update.h"

namespace dv {

void tellRolledBack(const Pending& p, bool back) {
  std::string text =
      back ? format(
                 "Обновление до версии %s отменено: новая версия не заработала. Работает "
                 "прежняя версия %s, печать идёт как прежде.",
                 p.To, p.From)
           : format(
                 "Обновление до версии %s не заработало, и прежнюю версию не удалось вернуть "
                 "на место. Работает версия %s из запасной копии, печать идёт; подробности в "
                 "agent.log.",
                 p.To, p.From);
  tell(Topic::Update, text, format("Обновление до %s отменено", p.To));
}

}  // namespace dv
