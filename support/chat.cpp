/*
 * Obtains a chat pass from the agent server, then uses its address and token to poll the chat
 * service and post messages. The pass is kept in one process-wide cache behind a mutex, which
 * chatPassFor, dropChatPass and cachedChatToken share. A failed poll empties that cache so the
 * next caller gets a new pass, while a failed send retries at once with a fresh one. A successful
 * poll also publishes the unread count and moves the stored mark of announced replies.
 */
#include "support/chat.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>

#include "base/format.h"
#include "base/json.h"
#include "base/secrets.h"
#include "base/timefmt.h"
#include "build_settings.h"
#include "core/paths.h"
#include "server/call.h"
#include "support/mark_file.h"

namespace dv {

namespace {

constexpr uint64_t kMaxAnswer = 65536;

// Guards cachedPass(). It isn't recursive, so code that holds it must not call chatPassFor,
// dropChatPass or cachedChatToken.
std::mutex& chatPassMu() {
  static std::mutex mu;
  return mu;
}

std::optional<chatPass>& cachedPass() {
  static std::optional<chatPass> pass;
  return pass;
}

http::Headers chatHeaders(const chatPass& pass) {
  return {{"X-Chat-Token", pass.Token},
          {"User-Agent", std::string("Dorvanelle/") + build::kVersion}};
}

}  // namespace

namespace {

chatPass readChatPass(const Json& j) {
  chatPass p;
  readString(j, "url", p.Url);
  readString(j, "token", p.Token);
  readString(j, "api", p.Api);
  readInt(j, "expires", p.Expires);
  readBool(j, "name_known", p.NameKnown);
  return p;
}

}  // namespace

// Text that isn't JSON gives an empty pass, not an error; chatPassFor parses for itself so that it
// can return the parse error.
chatPass parseChatPass(std::string_view body) {
  auto j = parseJson(body);
  if (!j) return {};
  return readChatPass(*j);
}

// The margin is strict: at now = 1000 a pass with Expires = 4600 is refused, and one with 4601 is
// good.
bool passGoodAt(const chatPass& pass, int64_t now) {
  // Compared without a subtraction: an `expires` near the smallest 64-bit
  // number would overflow it into a pass good for ever.
  return pass.Expires > now && pass.Expires - now > 3600;
}

Result<chatPass> chatPassFor(const Config& cfg, bool fresh) {
  std::lock_guard lock(chatPassMu());
  auto& cached = cachedPass();
  if (!fresh && cached && passGoodAt(*cached, unixNow())) return *cached;
  chatPass pass;
  CallResult r = callSecret(cfg, "/agent/chat", "{}", [&](std::string_view body) -> Result<> {
    auto j = parseJson(body);
    if (!j) return fail(j.error());
    pass = readChatPass(*j);
    return ok();
  });
  if (!r) return fail(*r.error);
  if (pass.Url.empty() || pass.Token.empty() || pass.Api.empty())
    return fail("сервер не дал ссылку на чат");
  // Sent in every chat request's header: a longer one is no pass.
  if (pass.Token.size() > kMaxToken)
    return fail(format("сервер дал слишком длинный ключ чата (больше %d байт)", kMaxToken));
  // Stored only after the checks above, so a refused answer leaves the earlier pass cached, even
  // with `fresh`. Expires isn't checked here: a pass with an hour or less left serves this call,
  // and the next one asks again.
  cached = pass;
  holdSecret(SecretKind::ChatPass, pass.Token);
  chatNameState = pass.NameKnown ? 1 : 2;
  return pass;
}

void dropChatPass() {
  std::lock_guard lock(chatPassMu());
  cachedPass().reset();
}

std::string cachedChatToken() {
  std::lock_guard lock(chatPassMu());
  return cachedPass() ? cachedPass()->Token : std::string();
}

http::Client& chatClient() {
  // Never destroyed: the chat thread may still be in a request at exit.
  static http::Client* client =
      new http::Client(http::Options{.timeout = std::chrono::seconds(20)});
  return *client;
}

Result<chatState> chatAsk(const chatPass& pass) {
  http::Request req;
  req.method = "GET";
  // No separator is added, so Api must already end with the one it needs.
  req.url = pass.Api + "state";
  req.headers = chatHeaders(pass);
  req.maxBody = kMaxAnswer;
  auto resp = chatClient().send(req);
  if (!resp) return fail(resp.error());
  if (resp->status != 200) return fail(format("чат ответил %d", resp->status));
  auto j = parseJson(resp->body);
  if (!j || !j->is_object()) return fail("чат ответил не JSON");
  chatState st;
  // Each key must have its own type: a text "unread" is not a count.
  if (!readOptional(*j, "ok", st.Ok) || !readOptional(*j, "unread", st.Unread) ||
      !readOptional(*j, "last", st.Last))
    return fail("чат ответил не то, что ждали");
  if (!st.Ok) return fail("чат не принял пропуск");
  return st;
}

std::filesystem::path chatSeenPath() { return appDir() / "chat.json"; }
int64_t loadChatSeen() { return loadMark(chatSeenPath()); }
void saveChatSeen(int64_t last) { saveMark(chatSeenPath(), last); }

Result<ChatCheck> chatCheck(const Config& cfg, int64_t& seen) {
  auto pass = chatPassFor(cfg, false);
  if (!pass) return fail(pass.error());
  auto st = chatAsk(*pass);
  // The causes aren't told apart: a lost connection drops the pass just as a refused token does.
  if (!st) {
    dropChatPass();
    return fail(st.error());
  }
  // The window's counter is an int: -3 becomes 0 and 5000000000 becomes 2147483647. The returned
  // ChatCheck keeps the unclamped number.
  chatUnread = static_cast<int>(std::clamp<int64_t>(st->Unread, 0, INT32_MAX));
  ChatCheck out{st->Unread, false};
  // With seen = 7, an answer of unread 2 and last 9 is announced and moves seen to 9; the same
  // answer on the next poll is quiet. With unread 0 the mark stays put, however high last is.
  if (st->Unread >= 1 && st->Last > seen) {
    seen = st->Last;
    saveChatSeen(seen);
    out.isNew = true;
  }
  return out;
}

Result<> chatSendWith(const Config& cfg, std::string_view text, bool fresh) {
  auto pass = chatPassFor(cfg, fresh);
  if (!pass) return fail(pass.error());
  http::Request req;
  req.method = "POST";
  req.url = pass->Api + "send";
  req.headers = chatHeaders(*pass);
  req.headers.emplace_back("Content-Type", "application/json");
  Json body = Json::object();
  body["body"] = std::string(text);
  req.body = dumpJson(body);
  req.maxBody = kMaxAnswer;
  auto resp = chatClient().send(req);
  if (!resp) return fail(resp.error());
  auto j = parseJson(resp->body);
  if (resp->status != 200 || !j || !j->is_object())
    return fail(format("чат ответил %d", resp->status));
  bool accepted = false;
  std::string why;
  readBool(*j, "ok", accepted);
  readString(*j, "why", why);
  if (!accepted) return fail("чат не принял сообщение: " + why);
  return ok();
}

// The first error is dropped: when both tries fail, the caller gets the one from the fresh pass.
Result<> chatSend(const Config& cfg, std::string_view text) {
  if (chatSendWith(cfg, text, false)) return ok();
  return chatSendWith(cfg, text, true);
}

Result<std::string> profileURL(const Config& cfg) {
  std::string url;
  CallResult r = call(cfg, "/agent/profile-link", "{}", [&](std::string_view body) -> Result<> {
    auto j = parseJson(body);
    if (!j) return fail("not JSON");
    readString(*j, "url", url);
    return ok();
  });
  if (!r) return fail(*r.error);
  if (url.empty()) return fail("сервер не дал ссылку на «Мои данные»");
  return url;
}

}  // namespace dv
