#include "core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/env.h"
#include "base/files.h"
#include "base/secrets.h"
#include "base/utf.h"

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

std::string ya(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "я";
  return s;
}

// A message of megabytes (a server's text) becomes one line of a few KiB,
// marked as cut, and never cut inside a character.
TEST(Log, LongMessagesAreCut) {
  struct Case {
    std::string message;
    size_t kept;  // bytes of the message before the mark
  } cases[] = {
      {std::string(kMaxLogLine, 'a'), kMaxLogLine},
      {std::string(32 << 20, 'x'), kMaxLogLine},
      {ya(kMaxLogLine / 2 + 1), kMaxLogLine},
      {"z" + ya(kMaxLogLine / 2), kMaxLogLine - 1},
  };
  for (const Case& c : cases) {
    std::string written = logText(c.message);
    if (c.kept == c.message.size()) {
      EXPECT_EQ(written, c.message);
      continue;
    }
    const std::string mark = "…[обрезано, всего " + std::to_string(c.message.size()) + " байт]";
    EXPECT_EQ(written, c.message.substr(0, c.kept) + mark) << c.message.size();
    EXPECT_TRUE(validUtf8(written));
  }
}

// A server that echoes a token in its error text ("invalid token …") never
// gets it into agent.log, also where the line is cut right inside the token.
TEST(Log, SecretsAreMaskedAsTheyAreWritten) {
  const std::string token = "TOKSECRET-" + std::string(40, 'k');
  holdSecret(SecretKind::Pairing, token);
  holdSecret(SecretKind::ChatPass, "chat-pass-5151");
  EXPECT_EQ(logText("нет связи с сервером: invalid token " + token + " (повтор через 1s)"),
            "нет связи с сервером: invalid token *** (повтор через 1s)");
  EXPECT_EQ(logText("чат: pass chat-pass-5151 refused"), "чат: pass *** refused");
  EXPECT_EQ(logText("сервер: {\"token\":\"unheld-9\"}"), "сервер: {\"token\":\"***\"}");
  const std::string across = std::string(kMaxLogLine - 20, 'a') + token + std::string(9000, 'b');
  const std::string written = logText(across);
  EXPECT_EQ(written.find("TOKSECRET"), std::string::npos);
  EXPECT_EQ(written.substr(kMaxLogLine - 20, 3), "***");
  EXPECT_NE(written.find("…[обрезано, всего " + std::to_string(across.size()) + " байт]"),
            std::string::npos);
  holdSecret(SecretKind::Pairing, "");
  holdSecret(SecretKind::ChatPass, "");
}

// Past its size limit agent.log becomes agent.old.log (one previous file, the
// older one replaced) and a fresh agent.log begins.
TEST(Log, RollsOverKeepingOnePreviousFile) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "log-roll";
  std::filesystem::remove_all(dir);
  const std::string saved = getEnv("AppData");
  setEnv("AppData", dir.string());
  ASSERT_TRUE(makeDirs(logPath().parent_path()));
  ASSERT_TRUE(writeFileAtomic(oldLogPath(), "the oldest\n"));
  ASSERT_TRUE(writeFileAtomic(logPath(), std::string(kLogRollBytes + 10, 'o') + "\n"));
  setupLog();
  logLine("first line after the limit");
  const std::string line(1000, 'n');
  for (int i = 0; i < 3000; ++i) logLine(line);  // about 3 MB more

  auto older = readFile(oldLogPath());
  auto current = readFile(logPath());
  ASSERT_TRUE(older && current);
  EXPECT_EQ(older->size(), kLogRollBytes + 11);  // the full file, the oldest one gone
  EXPECT_TRUE(current->find("first line after the limit") != std::string::npos);
  EXPECT_LT(current->size(), kLogRollBytes + (64 << 10) + 2000);
  EXPECT_EQ(current->find("oooo"), std::string::npos);

  for (int i = 0; i < 2000; ++i) logLine(line);  // past the limit again
  older = readFile(oldLogPath());
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->find("first line after the limit") != std::string::npos);
  EXPECT_EQ(older->find("oooo"), std::string::npos);
  EXPECT_LE(readFile(logPath())->size(), 2u << 20);

  setEnv("AppData", saved);
}

}  // namespace
}  // namespace dv
