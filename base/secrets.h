// Secrets the server issued to this process (a pairing's token, a chat pass
// token) and the masking of texts that are written down or leave the computer
// (every log line, the diagnostic report): every secret in force and every
// token-shaped value becomes "***".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dv {

// The longest token the agent accepts from a server; every real one is far
// shorter, and a longer one would ride along in every request's header.
inline constexpr size_t kMaxToken = 4096;

// Each kind holds one secret at a time: the one in force. A new one replaces
// the one before, so what maskSecrets looks for stays a few kilobytes however
// many tokens a server hands out.
enum class SecretKind { Pairing, ChatPass };

// Makes `secret` the one of its kind that maskSecrets hides; an empty text
// forgets it. Texts longer than kMaxToken are never accepted, so never held.
void holdSecret(SecretKind kind, std::string_view secret);

// `text` with every remembered secret replaced by "***", and the value after
// every "token" key or parameter (`"token":"…"`, `\"chat_token\":\"…\"`,
// `token=…`, `X-Chat-Token: …`) and after "Bearer " likewise, whatever process
// wrote it and whenever.
std::string maskSecrets(std::string_view text);

}  // namespace dv
