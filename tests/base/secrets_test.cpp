#include "base/secrets.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

// Texts that leave the computer (the diagnostic report) lose every token,
// also one written by an earlier run that the process never held.
TEST(MaskSecrets, TokenShapedValuesAndRememberedSecrets) {
  holdSecret(SecretKind::Pairing, "issued-7f3a9c");
  holdSecret(SecretKind::ChatPass, "abc");  // too short to be told from a word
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
  holdSecret(SecretKind::Pairing, "");
  holdSecret(SecretKind::ChatPass, "");
}

// Only the secrets in force are looked for: a server handing out a new token
// every second does not grow what the agent keeps, and a token too long to
// be accepted is not kept either.
TEST(MaskSecrets, HoldsOneSecretOfEachKind) {
  holdSecret(SecretKind::Pairing, "pair-old-1111");
  holdSecret(SecretKind::Pairing, "pair-new-2222");
  holdSecret(SecretKind::ChatPass, "chat-pass-3333");
  EXPECT_EQ(maskSecrets("pair-old-1111 pair-new-2222 chat-pass-3333"), "pair-old-1111 *** ***");
  const std::string huge(kMaxToken + 1, 'q');
  holdSecret(SecretKind::ChatPass, huge);
  EXPECT_EQ(maskSecrets("chat-pass-3333"), "chat-pass-3333");
  EXPECT_EQ(maskSecrets(huge), huge);
  holdSecret(SecretKind::Pairing, "");
  EXPECT_EQ(maskSecrets("pair-new-2222"), "pair-new-2222");
}

}  // namespace
}  // namespace dv
