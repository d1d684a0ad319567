#include "base/secrets.h"

#include <array>
#include <cctype>
#include <mutex>

#include "base/strings.h"

namespace dv {

namespace {

// Shorter texts are no secret worth the name and would mask ordinary words.
constexpr size_t kShortest = 6;

struct Remembered {
  std::mutex mu;
  std::array<std::string, 2> secrets;  // by SecretKind
};

Remembered& remembered() {
  static Remembered* r = new Remembered;  // never destroyed: any thread may ask during exit
  return *r;
}

void replaceAll(std::string& s, std::string_view from) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 3))
    s.replace(at, from.size(), "***");
}

bool valueChar(char c) {
  return !(c == '"' || c == '\\' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' ||
           c == ';' || c == '&' || c == '}' || c == ']' || c == '\'');
}

// From `at` (just after a marker word), the start of the value that follows
// one separator: quotes (also escaped ones), blanks and one ":" or "=".
// npos when no value follows.
size_t valueStart(std::string_view s, size_t at, bool needSeparator) {
  auto skipQuotes = [&] {
    while (at < s.size() && (s[at] == '"' || s[at] == '\\' || s[at] == ' ' || s[at] == '\'')) ++at;
  };
  // The rest of a key name such as "token_2" or "chat_token".
  while (needSeparator && at < s.size() &&
         (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_' || s[at] == '-'))
    ++at;
  skipQuotes();
  if (needSeparator) {
    if (at >= s.size() || (s[at] != ':' && s[at] != '=')) return std::string_view::npos;
    ++at;
  }
  skipQuotes();
  return at < s.size() && valueChar(s[at]) ? at : std::string_view::npos;
}

void maskAfter(std::string& s, std::string_view marker, bool needSeparator) {
  std::string lower = asciiLower(s);
  size_t from = 0;
  for (;;) {
    size_t at = lower.find(marker, from);
    if (at == std::string::npos) return;
    size_t v = valueStart(s, at + marker.size(), needSeparator);
    if (v == std::string::npos) {
      from = at + marker.size();
      continue;
    }
    size_t end = v;
    while (end < s.size() && valueChar(s[end])) ++end;
    if (std::string_view(s).substr(v, end - v) != "***") {
      s.replace(v, end - v, "***");
      lower.replace(v, end - v, "***");
    }
    from = v + 3;
  }
}

}  // namespace

void holdSecret(SecretKind kind, std::string_view secret) {
  if (secret.size() < kShortest || secret.size() > kMaxToken) secret = {};
  Remembered& r = remembered();
  std::lock_guard lock(r.mu);
  std::string& held = r.secrets[static_cast<size_t>(kind)];
  held.assign(secret);
  held.shrink_to_fit();
}

std::string maskSecrets(std::string_view text) {
  std::string out(text);
  {
    Remembered& r = remembered();
    std::lock_guard lock(r.mu);
    for (const std::string& secret : r.secrets)
      if (!secret.empty()) replaceAll(out, secret);
  }
  maskAfter(out, "token", true);
  maskAfter(out, "bearer ", false);
  return out;
}

}  // namespace dv
