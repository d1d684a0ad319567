#include "support/open_page.h"

#include "base/format.h"
#include "base/http.h"
#include "base/shell.h"
#include "base/utf.h"
#include "core/log.h"
#include "support/chat.h"

namespace dv {

const Error errNotWebPage("адрес от сервера не похож на веб-страницу");
const Error errNoBrowser("на компьютере нет браузера");

namespace {

bool checked(std::string_view url) {
  if (isWebAddress(url)) return true;
  logf("чат: адрес %s не открываю: это не веб-страница", quote(utf8Prefix(url, 200)));
  return false;
}

bool noConnection(const Error& e) {
  for (const Error* kind : {&http::errTimeout, &http::errConnect, &http::errResolve, &http::errTls,
                            &http::errTransport})
    if (e.is(*kind)) return true;
  return false;
}

}  // namespace

std::string plainReason(const Error& e) {
  if (noConnection(e))
    return "нет связи с сервером. Проверьте интернет и попробуйте ещё раз через минуту.";
  // Our own sentences say it plainly already; a server's or a library's text
  // (addresses, codes, English) is for the log only.
  for (std::string_view own :
       {"сервер не дал ссылку на чат", "сервер не дал ссылку на «Мои данные»",
        errNotWebPage.message().c_str()})
    if (e.message() == own) return e.message();
  return "сервер сейчас не ответил как нужно. Попробуйте ещё раз через несколько минут.";
}

std::string edgeAppArgument(std::string_view url) { return "--app=\"" + std::string(url) + "\""; }

Result<> chatOpenURL(std::string_view url) {
  if (!checked(url)) return fail(errNotWebPage);
  const std::string address = shellWebAddress(url);
  // By its full path only: a bare "msedge.exe" is also looked for in the
  // working folder, where anyone could have put one.
  auto edge = edgeProgram();
  long r = edge ? shellExecute(pathToUtf8(*edge), edgeAppArgument(address)) : 2;  // file not found
  if (r > 32) return ok();
  logf("чат: Edge не открылся (%d), открываю в браузере", r);
  if (shellExecute(address, "") > 32) return ok();
  return fail(errNoBrowser);
}

Result<> openWebPage(std::string_view url) {
  if (!checked(url)) return fail(errNotWebPage);
  if (!openURL(shellWebAddress(url))) return fail(errNoBrowser);
  return ok();
}

std::optional<std::string> openChatPage(const Config& cfg) {
  auto pass = chatPassFor(cfg, true);
  if (!pass) {
    logf("чат: пропуск не получен: %v", pass.error());
    return "Чат сейчас не открывается: " + plainReason(pass.error());
  }
  auto opened = chatOpenURL(pass->Url);
  if (opened) return std::nullopt;
  if (opened.error().is(errNotWebPage))
    return "Чат сейчас не открывается: " + opened.error().message() + ".";
  return "Не получилось открыть окно чата: на компьютере нет браузера.";
}

std::optional<std::string> openProfilePage(const Config& cfg) {
  auto url = profileURL(cfg);
  if (!url) {
    logf("чат: ссылка на «Мои данные» не получена: %v", url.error());
    return "«Мои данные» сейчас не открываются: " + plainReason(url.error());
  }
  auto opened = chatOpenURL(*url);
  if (opened) return std::nullopt;
  if (opened.error().is(errNotWebPage))
    return "«Мои данные» сейчас не открываются: " + opened.error().message() + ".";
  return "Не получилось открыть «Мои данные»: на компьютере нет браузера.";
}

std::optional<std::string> openNoticeLink(std::string_view link) {
  auto opened = openWebPage(link);
  if (opened || !opened.error().is(errNotWebPage)) return std::nullopt;
  return "Ссылка из уведомления не открыта: " + opened.error().message() + ".";
}

}  // namespace dv
