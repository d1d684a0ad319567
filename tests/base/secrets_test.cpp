#include "base/secrets.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

// Texts that leave the computer (the diagnostic report) lose every token,
// also one written by an earlier run that the process never held.
TEST(MaskSecrets, TokenShapedValuesAndRememberedSecrets) {
  rememberSecret("issued-7f3a9c");
  rememberSecret("abc");  // too short to be told from a word
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"(привязка не удалась: сервер ответил не JSON: {"token":"t-91a7","device":"d1")",
       R"(привязка не удалась: сервер ответил не JSON: {"token":"***","device":"d1")"},
      {R"({"log":"x {\"chat_token\":\"c-55\",\"url\":\"u\"}"})",
       R"({"log":"x {\"chat_token\":\"***\",\"url\":\"u\"}"})"},
      {R"({"Token" : "t-1", "TOKEN":"t-2"})", R"({"Token" : "***", "TOKEN":"***"})"},
      {"X-Chat-Token: zz-1 и дальше", "X-Chat-Token: *** и дальше"},
      {"https://c/x?token=q-9&x=1", "https://c/x?token=***&x=1"},
      {"Authorization: Bearer agent-77", "Authorization: Bearer ***"},
      {"ключ issued-7f3a9c попал в текст", "ключ *** попал в текст"},
      {"the tokens were spent; token: ", "the tokens were spent; token: "},
      {"abc stays", "abc stays"},
      {R"({"token":""})", R"({"token":""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(maskSecrets(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace dv
