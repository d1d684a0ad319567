// Addresses from the server: only web pages are opened, and Edge's argument
// holds the whole address.
#include "support/open_page.h"

#include "base/shell.h"
#include "channels_fixture.h"

namespace dv {
namespace {

using OpenPage = ChannelsTest;

TEST_F(OpenPage, OnlyWebPagesReachTheShell) {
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
  for (const char* url : {"https://chat.example/c?t=1&u=%22x%22", "http://127.0.0.1:8080/p",
                          "HTTPS://Chat.Example/"})
    EXPECT_TRUE(isWebAddress(url)) << url;
}

#ifndef _WIN32
TEST_F(OpenPage, WithoutAShellNothingOpens) {
  auto r = chatOpenURL("https://chat.example/p");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errNoBrowser));
  EXPECT_EQ(logCount("чат: Edge не открылся (0), открываю в браузере"), 1u);
}
#endif

}  // namespace
}  // namespace dv
