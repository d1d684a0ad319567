// Secrets the server issued to this process (a pairing's token, chat pass
// tokens) and the masking of texts that leave the computer (the diagnostic
// report): every remembered secret and every token-shaped value becomes "***".
#pragma once

#include <string>
#include <string_view>

namespace dv {

// Remembers a secret for maskSecrets, also one the agent then refused to use.
void rememberSecret(std::string_view secret);

// `text` with every remembered secret replaced by "***", and the value after
// every "token" key or parameter (`"token":"…"`, `\"chat_token\":\"…\"`,
// `token=…`, `X-Chat-Token: …`) and after "Bearer " likewise, whatever process
// wrote it and whenever.
std::string maskSecrets(std::string_view text);

}  // namespace dv
