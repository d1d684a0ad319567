#include "core/log.h"

#include <gtest/gtest.h>

#include <mutex>

namespace dv {
namespace {

TEST(Log, OneCallStaysOneLine) {
  struct Case {
    std::string message, written;
  } cases[] = {
      {"задание j1 на tcp:1.2.3.4:9100: отправлено 10 байт",
       "задание j1 на tcp:1.2.3.4:9100: отправлено 10 байт"},
      {"ends with a line break\n", "ends with a line break"},
      // A server's body that would forge a line of its own.
      {"сервер ответил не JSON: x\n2026/12/24 09:05:00 привязан кодом из окна",
       "сервер ответил не JSON: x\\n2026/12/24 09:05:00 привязан кодом из окна"},
      {"a\r\nb\n\n", "a\\r\\nb\\n"},
      {"tab\tstays", "tab\tstays"},
      {std::string("nul\0esc\x1b[2Jdel\x7f", 15), "nul\\x00esc\\x1b[2Jdel\\x7f"},
      {"c1 \u0085 and \u2028 \u2029", "c1 \\u0085 and \\u2028 \\u2029"},
      {"not UTF-8 \xff\xfe stays", "not UTF-8 \xff\xfe stays"},
      {"", ""},
  };
  std::mutex mu;
  std::vector<std::string> seen;
  setLogHookForTesting([&](const std::string& line) {
    std::lock_guard lock(mu);
    seen.push_back(line);
  });
  for (const Case& c : cases) {
    EXPECT_EQ(logText(c.message), c.written) << c.message;
    logLine(c.message);
  }
  logf("сервер ответил не JSON: %.200s", std::string("{\"a\":\n\"b\"}"));
  setLogHookForTesting(nullptr);
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(seen[i], cases[i].written);
  EXPECT_EQ(seen.back(), "сервер ответил не JSON: {\"a\":\\n\"b\"}");
}

}  // namespace
}  // namespace dv
