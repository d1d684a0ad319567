// The support chat: a pass from the agent server, then the chat service's own
// small API (unread replies, sending a message) with the pass's token. Also the
// values the window reads for the chat row and the tray tip.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/http.h"
#include "core/config.h"
#include "support/chat_unread.h"  // chatUnread

namespace dv {

// 0 until a pass was taken, then 1 when the chat service knows the user's name, else 2.
inline std::atomic<int32_t> chatNameState{0};

struct chatPass {
  std::string Url;
  std::string Token;
  std::string Api;
  int64_t Expires = 0;  // Unix seconds
  bool NameKnown = false;
};

// Reads an /agent/chat answer; fields of the wrong type stay empty.
chatPass parseChatPass(std::string_view body);
// Whether a pass is still good for more than an hour at `now` (Unix seconds).
bool passGoodAt(const chatPass& pass, int64_t now);

// The pass from the cache (when it is good for more than an hour) or, with
// `fresh` or without a usable cached one, from the server. The cache lock is
// held across the server request, so two callers never both ask.
Result<chatPass> chatPassFor(const Config& cfg, bool fresh);
// Forgets the cached pass (the next caller asks the server).
void dropChatPass();
// The cached pass's token, or empty: the report makes sure it never carries it.
std::string cachedChatToken();

// The 20 s client of the chat service.
http::Client& chatClient();

struct chatState {
  bool Ok = false;
  int64_t Unread = 0;
  int64_t Last = 0;
};
// The state request: GET api + "state".
Result<chatState> chatAsk(const chatPass& pass);

struct ChatCheck {
  int64_t unread = 0;
  bool isNew = false;
};
// One chat poll; `seen` (the newest reply already announced) is moved on and
// stored in chat.json when a newer reply is unread.
Result<ChatCheck> chatCheck(const Config& cfg, int64_t& seen);

std::filesystem::path chatSeenPath();
int64_t loadChatSeen();
void saveChatSeen(int64_t last);

// A message into the support chat: with the cached pass, and once more with a
// fresh pass when that fails.
Result<> chatSend(const Config& cfg, std::string_view text);
Result<> chatSendWith(const Config& cfg, std::string_view text, bool fresh);

// The user's data page ("Мои данные").
Result<std::string> profileURL(const Config& cfg);

}  // namespace dv
