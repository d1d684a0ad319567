#include "core/commands.h"

#include "base/console.h"
#include "base/utf.h"
#include "core/install.h"
#include "core/log.h"
#include "core/paths.h"

namespace dv {

void cmdAutostart(Config&, Args) {
  auto r = installAutostart();
  if (!r) fatalf("%s", r.error().message());
  printLine({"Автозапуск:", r->program});
}

void cmdUninstall(Config&, Args) {
  if (auto r = removeAutostart(); !r) fatalf("%s", r.error().message());
  removeShortcuts();
  printLine({"Автозапуск снят. Папку с настройками можно удалить:", pathToUtf8(appDir())});
}

}  // namespace dv
