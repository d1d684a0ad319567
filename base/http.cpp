#include "base/http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/env.h"
#include "base/format.h"
#include "base/idn.h"
#include "base/strings.h"

namespace dv::http {

const Error errTimeout("время ожидания истекло");
const Error errConnect("сервер недоступен");
const Error errResolve("имя сервера не найдено");
const Error errTls("защищённое соединение не установлено");
const Error errBadUrl("неверный адрес");
const Error errRedirects("слишком много перенаправлений");
const Error errInsecureRedirect("перенаправление с защищённого адреса на незащищённый");
const Error errTransport("связь с сервером прервалась");
const Error errBadHeader("недопустимый заголовок запроса");

namespace {

uint16_t defaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

void removeHeader(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return equalFoldAscii(h.first, name); });
}

std::string firstEnv(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    std::string v = getEnv(n);
    if (!v.empty()) return v;
  }
  return {};
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// NO_PROXY entries, letter case folded, leading and trailing dots and IPv6
// brackets removed.
std::vector<std::string> noProxyEntries(std::string_view list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find_first_of(", ", i);
    if (j == std::string_view::npos) j = list.size();
    std::string_view e = trim(list.substr(i, j - i));
    if (!e.empty() && e.front() == '[') {
      size_t close = e.find(']');
      e = e.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    while (!e.empty() && e.front() == '.') e.remove_prefix(1);
    while (!e.empty() && e.back() == '.') e.remove_suffix(1);
    if (!e.empty()) out.push_back(asciiLower(e));
    i = j + 1;
  }
  return out;
}

// RFC 9110 token characters for names; values may hold anything but the
// bytes that end a header line (and NUL, which some stacks end a string at).
bool headerAllowed(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7f ||
        std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) !=
            std::string_view::npos)
      return false;
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string headerValue(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (equalFoldAscii(k, name)) return v;
  return {};
}

bool followsRedirects(std::string_view name) {
  // Only headers known to carry no secret; any other (Authorization, Cookie,
  // X-Chat-Token, whatever a later request adds) is one.
  static constexpr std::string_view kPlain[] = {
      "Accept",       "Accept-Encoding", "Accept-Language", "Content-Length",
      "Content-Type", "If-Range",        "Range",           "User-Agent",
  };
  for (std::string_view plain : kPlain)
    if (equalFoldAscii(name, plain)) return true;
  return false;
}

bool redirectAllowed(const Url& from, const Url& to) {
  return !(from.scheme == "https" && to.scheme != "https");
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void appendBody(std::string& body, std::string_view chunk, uint64_t maxBody,
                const Headers& headers) {
  const uint64_t need = body.size() + chunk.size();
  if (body.capacity() < need && body.empty()) {
    const std::string length = headerValue(headers, "Content-Length");
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (ec == std::errc() && end == length.data() + length.size() && !length.empty())
      body.reserve(static_cast<size_t>(std::max(need, std::min(n, maxBody))));
  }
  if (need > body.capacity()) {
    uint64_t grown = std::max<uint64_t>(need, 2 * static_cast<uint64_t>(body.capacity()));
    body.reserve(static_cast<size_t>(std::max(need, std::min(grown, maxBody))));
  }
  body.append(chunk);
}

std::string rangeValue(const ByteRange& range) {
  std::string v = "bytes=" + std::to_string(range.from) + "-";
  if (range.to) v += std::to_string(*range.to);
  return v;
}

std::string Url::origin() const {
  return scheme + "://" + asciiLower(host) + ":" + std::to_string(port);
}

std::string Url::text() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::string out = scheme + "://" + h;
  if (port != defaultPort(scheme)) out += ":" + std::to_string(port);
  return out + target;
}

Result<Url> parseUrl(std::string_view text) {
  auto bad = [&] { return fail(errBadUrl); };
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return bad();
  size_t sep = text.find("://");
  if (sep == std::string_view::npos) return bad();
  Url u;
  u.scheme = asciiLower(text.substr(0, sep));
  if (u.scheme != "http" && u.scheme != "https") return bad();
  std::string_view rest = text.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return bad();
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad();
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad();
      portText = after.substr(1);
    }
  } else {
    size_t colon = authority.find(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (u.host.empty()) return bad();
  // A name in another script (https://дорванель.рф/) travels in its ASCII form.
  if (std::any_of(u.host.begin(), u.host.end(), [](unsigned char c) { return c >= 0x80; })) {
    auto ascii = hostToAscii(u.host);
    if (!ascii) return bad();
    u.host = std::move(*ascii);
  }
  for (unsigned char c : u.host)
    if (c >= 0x80 || c == '/' || c == '\\') return bad();
  u.port = defaultPort(u.scheme);
  if (!portText.empty()) {
    unsigned long p = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return bad();
      p = p * 10 + static_cast<unsigned long>(c - '0');
      if (p > 65535) return bad();
    }
    if (p == 0) return bad();
    u.port = static_cast<uint16_t>(p);
  }
  size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  // Bytes beyond ASCII travel percent-encoded, as browsers and Go send them.
  static const char* kHex = "0123456789ABCDEF";
  if (tail.empty() || tail.front() == '?') u.target = "/";
  for (unsigned char c : tail) {
    if (c >= 0x80) {
      u.target += '%';
      u.target += kHex[c >> 4];
      u.target += kHex[c & 15];
    } else {
      u.target += static_cast<char>(c);
    }
  }
  return u;
}

Result<std::string> resolveUrl(const Url& base, std::string_view location) {
  location = trim(location);
  size_t sep = location.find("://");
  if (sep != std::string_view::npos &&
      location.substr(0, sep).find_first_of("/?#") == std::string_view::npos)
    return std::string(location);
  if (location.starts_with("//")) return base.scheme + ":" + std::string(location);
  std::string root =
      base.scheme + "://" +
      (base.host.find(':') != std::string::npos ? "[" + base.host + "]" : base.host) + ":" +
      std::to_string(base.port);
  if (location.starts_with("/")) return root + std::string(location);
  std::string path = base.target.substr(0, base.target.find('?'));
  if (location.empty()) return root + base.target;
  if (location.front() == '?') return root + path + std::string(location);
  return root + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

bool noProxyMatches(std::string_view noProxy, std::string_view host) {
  std::string h = asciiLower(host);
  while (!h.empty() && h.back() == '.') h.pop_back();
  for (const std::string& e : noProxyEntries(noProxy)) {
    if (e == "*" || e == h) return true;
    if (h.size() > e.size() && h.ends_with(e) && h[h.size() - e.size() - 1] == '.') return true;
  }
  return false;
}

std::string proxyBypassList(std::string_view noProxy) {
  std::string out;
  for (const std::string& e : noProxyEntries(noProxy)) {
    if (!out.empty()) out += ';';
    out += e;
    if (e != "*") out += ";*." + e;
  }
  return out;
}

std::optional<std::string> proxyFor(const Url& url) {
  std::string proxy =
      url.scheme == "https" ? firstEnv({"https_proxy", "HTTPS_PROXY"}) : firstEnv({"http_proxy"});
  if (proxy.empty()) proxy = firstEnv({"all_proxy", "ALL_PROXY"});
  if (proxy.empty()) return std::nullopt;
  if (noProxyMatches(firstEnv({"no_proxy", "NO_PROXY"}), url.host)) return std::string();
  return proxy;
}

Client::Client(Options options) : options_(options), transport_(makeTransport(options)) {}
Client::~Client() = default;

Result<Response> Client::send(const Request& original) {
  using clock = std::chrono::steady_clock;
  std::chrono::milliseconds limit =
      original.timeout.count() > 0 ? original.timeout : options_.timeout;
  clock::time_point deadline = limit.count() > 0 ? clock::now() + limit : clock::time_point::max();

  Request req = original;
  if (req.range) {
    removeHeader(req.headers, "Range");
    req.headers.emplace_back("Range", rangeValue(*req.range));
  }
  auto url = parseUrl(req.url);
  if (!url) return fail(errorf("%s %q: %w", req.method, req.url, url.error()));
  for (const auto& [name, value] : req.headers)
    if (!headerAllowed(name, value))
      return fail(errorf("%s %s: %q: %w", req.method, req.url, name, errBadHeader));
  const std::string firstOrigin = url->origin();

  for (int hops = 0;; ++hops) {
    auto r = transport_->exchange(req, *url, deadline);
    if (!r) return fail(errorf("%s %s: %w", req.method, req.url, r.error()));
    std::string location = headerValue(r->headers, "Location");
    if (!isRedirect(r->status) || location.empty()) {
      r->finalUrl = req.url;
      return r;
    }
    if (hops == 10) return fail(errorf("%s %s: %w", original.method, original.url, errRedirects));
    auto nextText = resolveUrl(*url, location);
    auto next = nextText ? parseUrl(*nextText) : Result<Url>(fail(errBadUrl));
    if (!next) return fail(errorf("%s %q: %w", req.method, location, next.error()));
    if (!redirectAllowed(*url, *next))
      return fail(errorf("%s %s: %s: %w", req.method, req.url, next->text(), errInsecureRedirect));
    if (r->status <= 303 && req.method != "GET" && req.method != "HEAD") {
      req.method = "GET";
      req.body.clear();
      removeHeader(req.headers, "Content-Type");
      removeHeader(req.headers, "Content-Length");
    }
    // Secrets stay with the origin they were meant for, also when a later
    // hop comes back to it.
    if (next->origin() != firstOrigin)
      std::erase_if(req.headers, [](const auto& h) { return !followsRedirects(h.first); });
    req.url = next->text();
    url = std::move(next);
  }
}

}  // namespace dv::http
