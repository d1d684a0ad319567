// Addresses from the server: only web pages are opened, and Edge's argument
// holds the whole address.
#include "support/open_page.h"

#include "base/shell.h"
#include "channels_fixture.h"

namespace dv {
namespace {

using testing::Reply;
using OpenPage = ChannelsTest;

TEST_F(OpenPage, OnlyWebPagesReachTheShell) {
  // The list mixes three kinds: schemes other than http and https, texts with no scheme at all,
  // and web addresses holding a quote, space, control character or angle bracket. A quote or a
  // space could end Edge's argument early and start a new switch.
  const char* refused[] = {
      "file:///C:/Windows/System32/calc.exe",
      "C:\\Windows\\System32\\calc.exe",
      "calc.exe",
      "javascript:alert(1)",
      "ftp://example.com/a",
      "mailto:a@b.ru",
      "//example.com/x",
      "https://chat.example/\" --disable-web-security --x=\"",
      "https://chat.example/a b",
      "https://chat.example/a\tb",
      "https://chat.example/\n--x",
      "https://chat.example/<script>",
      "",
  };
  for (const char* url : refused) {
    // The log grows with each address, so the count is compared with the one taken just before.
    // Both chatOpenURL and openWebPage must log the refusal, hence plus two.
    size_t before = logCount("чат: адрес ");
    EXPECT_FALSE(isWebAddress(url)) << url;
    auto r = chatOpenURL(url);
    ASSERT_FALSE(r) << url;
    EXPECT_TRUE(r.error().is(errNotWebPage)) << url;
    auto r2 = openWebPage(url);
    ASSERT_FALSE(r2) << url;
    EXPECT_TRUE(r2.error().is(errNotWebPage)) << url;
    EXPECT_EQ(logCount("чат: адрес "), before + 2) << url;
  }
  // The counterparts that must pass: quotes written as %22, plain http with a port, a scheme in
  // capitals, and a host in Cyrillic letters.
  for (const char* url : {"https://chat.example/c?t=1&u=%22x%22", "http://127.0.0.1:8080/p",
                          "HTTPS://Chat.Example/", "https://дорванель.рф/чат#новое"})
    EXPECT_TRUE(isWebAddress(url)) << url;
  // The shell gets a name in another script in its ASCII form, the rest unchanged.
  struct Case {
    const char *url, *shell;
  } cases[] = {
      {"https://дорванель.рф/чат#новое", "https://xn--80adfg4akeq7i.xn--p1ai/чат#новое"},
      {"https://чат.дорванель.рф:8443?a=б",
       "https://xn--80a0bn.xn--80adfg4akeq7i.xn--p1ai:8443?a=б"},
      {"https://Chat.Example/x", "https://Chat.Example/x"},
      {"http://[::1]:9/x", "http://[::1]:9/x"},
  };
  // Only the host is converted, label by label. Port, path, query and fragment keep their letters,
  // a host already in ASCII keeps its case, and an IPv6 address keeps its brackets.
  for (const Case& c : cases) EXPECT_EQ(shellWebAddress(c.url), c.shell) << c.url;
}

#ifndef _WIN32
TEST_F(OpenPage, WithoutAShellNothingOpens) {
  // The address itself is valid, so the failure comes from the opening: the Edge attempt is
  // logged, then the fallback finds no browser either.
  auto r = chatOpenURL("https://chat.example/p");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errNoBrowser));
  EXPECT_EQ(logCount("чат: Edge не открылся (2), открываю в браузере"), 1u);
}
#endif

TEST_F(OpenPage, ProblemTextsOfTheOpeningThreads) {
  // The pass expires far in the future, so the second request counted below cannot be explained by
  // an expired one.
  on("/agent/chat",
     Reply::json(R"({"url":"file:///C:/Windows/calc.exe","token":"t","api":"https://c/",)"
                 R"("expires":99999999999})"));
  on("/agent/profile-link", Reply::json(R"({"url":"calc.exe"})"));
  EXPECT_EQ(openChatPage(cfg),
            "Чат сейчас не открывается: адрес от сервера не похож на веб-страницу.");
  EXPECT_EQ(openProfilePage(cfg),
            "«Мои данные» сейчас не открываются: адрес от сервера не похож на веб-страницу.");
  EXPECT_EQ(openNoticeLink("\"https://x/\" --x"),
            "Ссылка из уведомления не открыта: адрес от сервера не похож на веб-страницу.");
  EXPECT_EQ(requests("/agent/chat").size(), 1u);
  // These functions return the text for the message box, and an empty optional means that there is
  // nothing to tell.
  EXPECT_EQ(openChatPage(cfg).has_value(), true);
  EXPECT_EQ(requests("/agent/chat").size(), 2u) << "every opening asks for a fresh pass";

  // An empty address is no web page either, but it gets its own text, so a missing link has to be
  // noticed before the address is judged.
  on("/agent/chat", Reply::json(R"({"url":"","token":"t","api":"https://c/"})"));
  on("/agent/profile-link", Reply::json(R"({"url":""})"));
  EXPECT_EQ(openChatPage(cfg), "Чат сейчас не открывается: сервер не дал ссылку на чат");
  EXPECT_EQ(openProfilePage(cfg),
            "«Мои данные» сейчас не открываются: сервер не дал ссылку на «Мои данные»");
#ifndef _WIN32
  on("/agent/chat", Reply::json(passJson()));
  on("/agent/profile-link", Reply::json(R"({"url":"https://app.example/me"})"));
  EXPECT_EQ(openChatPage(cfg), "Не получилось открыть окно чата: на компьютере нет браузера.");
  EXPECT_EQ(openProfilePage(cfg),
            "Не получилось открыть «Мои данные»: на компьютере нет браузера.");
#endif
}

// The message box speaks to a shop owner: no addresses, no codes, no server
// wording; the detail is in the log.
TEST_F(OpenPage, ProblemTextsInPlainWords) {
  // The raw string needs its own delimiter j because the text contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  on("/agent/chat", Reply::json(R"j({"error":"upstream 10.0.0.7:5432 refused (code 17)"})j", 502));
  // The status is 200 but the body is not JSON. The user reads the same words as for the 502
  // above.
  on("/agent/profile-link", Reply::json("<html>Bad Gateway</html>", 200));
  EXPECT_EQ(openChatPage(cfg),
            "Чат сейчас не открывается: сервер сейчас не ответил как нужно. Попробуйте ещё раз "
            "через несколько минут.");
  EXPECT_EQ(openProfilePage(cfg),
            "«Мои данные» сейчас не открываются: сервер сейчас не ответил как нужно. Попробуйте "
            "ещё раз через несколько минут.");
  // Finds the part anywhere in a line, because the detail may stand behind other words.
  auto logged = [&](std::string_view part) {
    size_t n = 0;
    for (const std::string& line : log()) n += line.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(logged("upstream 10.0.0.7:5432 refused (code 17)"), 1u);

  // Nothing listens where the server was.
  cfg.Server = "http://127.0.0.1:1";
  // value_or turns a missing problem text into an empty string, so the comparison fails readably
  // instead of reading an empty optional.
  std::string text = openChatPage(cfg).value_or("");
  EXPECT_EQ(text,
            "Чат сейчас не открывается: нет связи с сервером. Проверьте интернет и попробуйте ещё "
            "раз через минуту.");
  EXPECT_GE(logged("127.0.0.1:1"), 1u) << "the address is in the log only";
}

}  // namespace
}  // namespace dv
