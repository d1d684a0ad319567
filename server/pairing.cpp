#include "server/pairing.h"

#include "base/format.h"
#include "base/json.h"
#include "base/secrets.h"
#include "base/utf.h"
#include "build_settings.h"
#include "core/log.h"
#include "server/call.h"

namespace dv {

const Error errCodeRejected("код не подошёл");

Signal& pairedSignal() {
  static Signal signal;
  return signal;
}

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Unicode white space as the server's own language counts it.
bool isSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
  }
  return c >= 0x2000 && c <= 0x200A;
}

// Upper case for what can become a code character; other letters stay as
// they are and make the text no code anyway.
char32_t upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c == 0x131) return 'I';  // dotless i
  if (c == 0x17F) return 'S';  // long s
  return c;
}

struct Claimed {
  std::string token, device;
};

CallResult claim(Config& cfg, std::string_view code, Claimed& out) {
  Json body = Json::object();
  body["app"] = "dorvanelle";
  body["code"] = std::string(code);
  body["name"] = hostName();
  body["os"] = "windows";
  body["platform"] = build::kPlatform;
  body["version"] = build::kVersion;
  return callSecret(cfg, "/agent/claim", dumpJson(body), [&](std::string_view text) -> Result<> {
    auto j = parseJson(text);
    if (!j) return fail(j.error());
    if (!j->is_object() && !j->is_null()) return fail("ответ не той формы");
    readString(*j, "token", out.token);
    readString(*j, "device", out.device);
    return ok();
  });
}

// A claim answered without a token has not paired anything: storing it would
// report a pairing that the next poll cannot use.
const Error errNoToken("сервер не прислал ключ привязки");

// C0, DEL and C1 controls: a line break in the token would add headers to
// every later request, one in the device would forge log lines.
bool hasControl(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c = decodeUtf8(s, i);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  }
  return false;
}

// Stored, a longer one would be sent back in every request's header and
// swell config.json past what the agent reads at start.
const Error errLongToken(format("сервер прислал слишком длинный ключ привязки (больше %d байт)",
                                kMaxToken));

Result<> store(Config& cfg, const Claimed& got) {
  if (got.token.empty() || hasControl(got.token) || hasControl(got.device)) return fail(errNoToken);
  if (got.token.size() > kMaxToken || got.device.size() > kMaxToken) return fail(errLongToken);
  cfg.setAuth(got.token, got.device);
  return cfg.save();
}

}  // namespace

std::vector<std::string> normalizeCode(std::string_view text) {
  std::u32string cleaned;
  for (size_t i = 0; i < text.size();) {
    char32_t c = upper(decodeUtf8(text, i));
    if (isSpace(c) || c == '-' || c == '.' || c == '_' || c == 0x2013 || c == 0x2014) continue;
    cleaned += (c == '1' || c == 'I') ? U'L' : c;
  }
  if (cleaned.size() != 8) return {};
  std::vector<std::string> codes{""};
  for (char32_t c : cleaned) {
    std::string choices;
    if (c == '0' || c == 'O')
      choices = "DQ";
    else if (c < 0x80 && kAlphabet.find(static_cast<char>(c)) != std::string_view::npos)
      choices = std::string(1, static_cast<char>(c));
    else
      return {};
    std::vector<std::string> next;
    for (const std::string& code : codes)
      for (char choice : choices) next.push_back(code + choice);
    if (next.size() > 4) next.resize(4);
    codes = std::move(next);
  }
  return codes;
}

Result<> pair(Config& cfg, std::string_view code) {
  Claimed got;
  CallResult r = claim(cfg, code, got);
  if (!r) return fail(*r.error);
  return store(cfg, got);
}

Result<> claimCode(Config& cfg, std::string_view code) {
  Claimed got;
  CallResult r = claim(cfg, code, got);
  if (!r) return fail(r.status == 403 ? errCodeRejected : *r.error);
  return store(cfg, got);
}

std::string pairFromWindow(Config& cfg, const std::vector<std::string>& codes) {
  for (const std::string& code : codes) {
    auto r = claimCode(cfg, code.size() == 8 ? code.substr(0, 4) + "-" + code.substr(4) : code);
    if (r) {
      logf("привязан кодом из окна, устройство %s", cfg.device());
      pairedSignal().post();
      return "Готово: Dorvanelle привязан к аккаунту.";
    }
    if (r.error().is(errCodeRejected)) continue;
    logf("привязка из окна: %v", r.error());
    return "Нет связи с сервером. Попробуйте ещё раз через минуту.";
  }
  return "Код не подошёл: проверьте буквы или возьмите новый, старый живёт десять минут.";
}

}  // namespace dv
