#include "support/open_page.h"

#include "base/format.h"
#include "base/shell.h"
#include "base/utf.h"
#include "core/log.h"

namespace dv {

const Error errNotWebPage("адрес от сервера не похож на веб-страницу");
const Error errNoBrowser("на компьютере нет браузера");

namespace {

bool checked(std::string_view url) {
  if (isWebAddress(url)) return true;
  logf("чат: адрес %s не открываю: это не веб-страница", quote(utf8Prefix(url, 200)));
  return false;
}

}  // namespace

std::string edgeAppArgument(std::string_view url) {
  return "--app=\"" + std::string(url) + "\"";
}

Result<> chatOpenURL(std::string_view url) {
  if (!checked(url)) return fail(errNotWebPage);
  long r = shellExecute("msedge.exe", edgeAppArgument(url));
  if (r > 32) return ok();
  logf("чат: Edge не открылся (%d), открываю в браузере", r);
  if (shellExecute(url, "") > 32) return ok();
  return fail(errNoBrowser);
}

Result<> openWebPage(std::string_view url) {
  if (!checked(url)) return fail(errNotWebPage);
  if (!openURL(url)) return fail(errNoBrowser);
  return ok();
}

}  // namespace dv
