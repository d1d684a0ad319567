// The HTTP client of the agent: WinHTTP in the Windows build, libcurl in the
// Linux build. One Client per purpose is shared by every thread (server
// requests, chat, diagnostics, downloads): it keeps connections open between
// requests, takes the proxy from the environment (HTTPS_PROXY, HTTP_PROXY,
// NO_PROXY), else on Windows from the user's own setting, and trusts the
// system's certificates. The overall limit of a request holds whatever the
// server does (a header trickled byte by byte included).
//
// Redirects are followed here, not by the libraries, so that both builds
// behave alike: at most 10, 301/302/303 turn the request into a GET without a
// body, 307/308 repeat it, no header that may carry a secret is sent to
// another origin (scheme, host or port): see followsRedirects, and an https
// address never leads to a plain http one (see redirectAllowed).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace dv::http {

// What went wrong when no answer came; the error of send() wraps one of these,
// so callers can tell them apart with Error::is.
extern const Error errTimeout;  // "время ожидания истекло"
extern const Error errConnect;  // "сервер недоступен"
extern const Error errResolve;  // "имя сервера не найдено"
extern const Error errTls;  // "защищённое соединение не установлено"
extern const Error errBadUrl;     // "неверный адрес"
extern const Error errRedirects;  // "слишком много перенаправлений"
// An https request sent on to plain http: its answer could come from anyone
// on the way, so it is not followed (WinHTTP's own rule, for both builds).
extern const Error errInsecureRedirect;  // "перенаправление с защищённого адреса на незащищённый"
extern const Error errTransport;         // "связь с сервером прервалась"
// A header that would change the request itself: a name that is not a
// token, or a value holding CR, LF or NUL (header injection). Nothing is sent.
extern const Error errBadHeader;  // "недопустимый заголовок запроса"

using Headers = std::vector<std::pair<std::string, std::string>>;

// Value of the first header of that name (letter case ignored), or empty.
std::string headerValue(const Headers& headers, std::string_view name);

struct ByteRange {
  uint64_t from = 0;
  std::optional<uint64_t> to;  // inclusive; none: to the end
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  std::optional<ByteRange> range;  // sent as "Range: bytes=from-[to]"
  // The whole exchange, redirects and body included; zero: the client's own limit.
  std::chrono::milliseconds timeout{0};
  // Body bytes kept at most; reading stops there (the connection is dropped).
  uint64_t maxBody = 64ull << 20;
  // When set, body bytes go here instead of into Response::body, and maxBody
  // does not apply; an error from it ends the reading (Response::bodyError).
  std::function<Result<>(std::string_view chunk)> onBody;
  // Called once the final answer's status and headers are known, before its
  // first body byte (never for a redirect); an error from it ends the
  // reading without taking the body (Response::bodyError).
  std::function<Result<>(int status, const Headers& headers)> onHead;
  // The longest silence of the server, waiting for the head or for a body
  // piece, before the exchange fails; zero: the client's own.
  std::chrono::milliseconds idleTimeout{0};
  // A stop requested from another thread ends the exchange soon, also one that
  // waits for the server (the transport then fails, or the body read does).
  std::stop_token stop;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  // The body could not be read to its end (time limit, lost connection, the
  // body sink refused, maxBody reached): `body` holds what came before.
  std::optional<Error> bodyError;
  std::string finalUrl;  // after redirects
};

struct Options {
  // Overall limit per request; zero: none.
  std::chrono::milliseconds timeout{0};
  // Limit for making the connection within the overall one.
  std::chrono::milliseconds connectTimeout{30000};
};

struct Url;

// One hop without redirects; implemented per platform. The body of a redirect
// answer is not handed to Request::onBody.
class Transport {
 public:
  virtual ~Transport() = default;
  // `deadline` bounds the whole hop (steady clock; max() for none).
  virtual Result<Response> exchange(const Request& request, const Url& url,
                                    std::chrono::steady_clock::time_point deadline) = 0;
};
std::unique_ptr<Transport> makeTransport(const Options& options);

// 301, 302, 303, 307 and 308: the answers that send the request elsewhere.
bool isRedirect(int status);
// Whether a request header goes on to another origin on a redirect: only the
// few that describe the request (User-Agent, Content-Type, Range …). Every
// other header counts as a secret (Authorization, Cookie, X-Chat-Token and
// any added later) and is dropped there.
bool followsRedirects(std::string_view name);
// Whether a redirect from `from` to `to` is followed: not from https to http.
bool redirectAllowed(const Url& from, const Url& to);

class Client {
 public:
  explicit Client(Options options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // An answer of any status is a success here; the error is for no answer at
  // all (its text names the method and URL and one of the kinds above).
  Result<Response> send(const Request& request);

 private:
  Options options_;
  std::unique_ptr<Transport> transport_;
};

// --- pieces shared by both transports (exposed for their tests) -----------

struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // without brackets for IPv6
  uint16_t port = 0;
  std::string target;          // path and query, at least "/"
  std::string origin() const;  // scheme://host:port
  std::string text() const;    // the URL again, the default port left out
};
// Only absolute http and https URLs without blanks or control characters.
Result<Url> parseUrl(std::string_view url);
// The Location of a redirect made absolute against the URL it came from.
Result<std::string> resolveUrl(const Url& base, std::string_view location);

// The proxy the environment names for this URL, as curl reads it: https_proxy
// or HTTPS_PROXY for https, http_proxy (HTTP_PROXY too on Windows, whose
// variables ignore case) for http, then ALL_PROXY. None when the environment
// names no proxy (the system's own setting applies); an empty text when it
// does but NO_PROXY exempts the host (go direct).
std::optional<std::string> proxyFor(const Url& url);
// NO_PROXY matching as curl does it: "*" matches every host; an entry (a
// leading "." ignored) matches that host and every host below it.
bool noProxyMatches(std::string_view noProxy, std::string_view host);
// NO_PROXY's entries as a WinHTTP bypass list ("a.ru;*.a.ru"); empty when unset.
std::string proxyBypassList(std::string_view noProxy);

// Appends a body piece. The first piece sizes the body from the answer's
// Content-Length (at most `maxBody`), later growth stops at `maxBody`: a
// string doubling its way up holds its old buffers too, twice the body.
void appendBody(std::string& body, std::string_view chunk, uint64_t maxBody,
                const Headers& headers);

// "Range: bytes=..." value.
std::string rangeValue(const ByteRange& range);

}  // namespace dv::http
