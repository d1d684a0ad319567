// WinHTTP behind the HTTP client, in synchronous mode. WinHTTP pools the
// connections of a session, so requests to the same server reuse them. The overall time limit is
// enforced by a watchdog thread that closes the request handle of a call still blocked at the
// deadline: WinHTTP's own time-outs do not bound every phase (under Wine the wait for the answer's
// headers ignores them).
#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/format.h"
#include "base/http.h"
#include "base/utf.h"

namespace dv::http {
namespace {

using steady = std::chrono::steady_clock;

class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  HINTERNET release() { return std::exchange(h_, nullptr); }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

Error errorFor(DWORD code) {
  Error kind = errTransport;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      kind = errTimeout;
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      kind = errConnect;
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      kind = errResolve;
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      kind = errTls;
      break;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      kind = errBadUrl;
      break;
  }
  return Error::withCause(format("%v (WinHTTP %d)", kind, static_cast<int>(code)), kind);
}

// The deadline of one request, shared by the requesting thread and the watchdog.
struct Watch {
  std::mutex mu;
  HINTERNET request = nullptr;
  steady::time_point deadline;
  bool busy = false;    // the requesting thread is inside a WinHTTP call
  bool fired = false;   // the deadline has passed
  bool closed = false;  // the request handle is closed
};

class Watchdog {
 public:
  // Never destroyed: requests may still run while the process ends.
  static Watchdog& get() {
    static Watchdog* w = new Watchdog;
    return *w;
  }

  void add(const std::shared_ptr<Watch>& w) {
    std::lock_guard lock(mu_);
    watches_.push_back(w);
    cv_.notify_one();
  }
  void remove(const std::shared_ptr<Watch>& w) {
    std::lock_guard lock(mu_);
    std::erase(watches_, w);
  }

 private:
  Watchdog() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      steady::time_point next = steady::time_point::max();
      for (const auto& w : watches_) next = std::min(next, w->deadline);
      if (next == steady::time_point::max())
        cv_.wait(lock);
      else
        cv_.wait_until(lock, next);
      steady::time_point now = steady::now();
      std::erase_if(watches_, [&](const std::shared_ptr<Watch>& w) {
        if (w->deadline > now) return false;
        std::lock_guard wl(w->mu);
        w->fired = true;
        // Only a blocked call is cut off; between calls the requesting thread
        // sees `fired` and stops by itself, closing its own handle.
        if (w->busy && !w->closed) {
          WinHttpCloseHandle(w->request);
          w->closed = true;
        }
        return true;
      });
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Watch>> watches_;
};

// Runs the request's WinHTTP calls under its deadline and closes its handle.
class GuardedRequest {
 public:
  GuardedRequest(HINTERNET request, steady::time_point deadline, std::stop_token stop)
      : w_(std::make_shared<Watch>()) {
    w_->request = request;
    w_->deadline = deadline;
    if (deadline != steady::time_point::max()) Watchdog::get().add(w_);
    // A stop cuts the request off as the deadline would.
    if (stop.stop_possible())
      onStop_.emplace(stop, [w = w_] {
        std::lock_guard lock(w->mu);
        w->fired = true;
        if (w->busy && !w->closed) {
          WinHttpCloseHandle(w->request);
          w->closed = true;
        }
      });
  }
  ~GuardedRequest() {
    onStop_.reset();  // waits for a stop callback running on another thread
    Watchdog::get().remove(w_);
    std::lock_guard lock(w_->mu);
    if (!w_->closed) WinHttpCloseHandle(w_->request);
    w_->closed = true;
  }
  GuardedRequest(const GuardedRequest&) = delete;
  GuardedRequest& operator=(const GuardedRequest&) = delete;

  // One call on the request handle; false with the error code in `err`.
  template <class F>
  bool run(F&& call, DWORD& err) {
    {
      std::lock_guard lock(w_->mu);
      if (w_->fired || steady::now() >= w_->deadline) {
        err = ERROR_WINHTTP_TIMEOUT;
        return false;
      }
      w_->busy = true;
    }
    BOOL ok = call(w_->request);
    DWORD e = ok ? 0 : GetLastError();
    std::lock_guard lock(w_->mu);
    w_->busy = false;
    if (w_->closed || (!ok && w_->fired)) {
      err = ERROR_WINHTTP_TIMEOUT;
      return false;
    }
    err = e;
    return ok;
  }

 private:
  std::shared_ptr<Watch> w_;
  std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

Headers parseRawHeaders(std::string_view raw) {
  Headers out;
  bool first = true;
  while (!raw.empty()) {
    size_t end = raw.find("\r\n");
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 2);
    if (first) {
      first = false;
      continue;  // the status line
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    out.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return out;
}

// "http://user:pass@host:port/" as WinHTTP takes it: "host:port" and the credentials.
struct ProxyServer {
  std::wstring address, user, password;
};
ProxyServer splitProxy(std::string_view proxy) {
  if (size_t sep = proxy.find("://"); sep != std::string_view::npos) proxy.remove_prefix(sep + 3);
  while (!proxy.empty() && proxy.back() == '/') proxy.remove_suffix(1);
  ProxyServer p;
  if (size_t at = proxy.rfind('@'); at != std::string_view::npos) {
    std::string_view cred = proxy.substr(0, at);
    size_t colon = cred.find(':');
    p.user = widen(cred.substr(0, colon));
    if (colon != std::string_view::npos) p.password = widen(cred.substr(colon + 1));
    proxy.remove_prefix(at + 1);
  }
  p.address = widen(proxy);
  return p;
}

class WinHttpTransport final : public Transport {
 public:
  explicit WinHttpTransport(const Options& options) : options_(options) {}

  Result<Response> exchange(const Request& req, const Url& url,
                            steady::time_point deadline) override {
    using namespace std::chrono;
    std::optional<std::string> proxy = proxyFor(url);
    HINTERNET session = sessionFor(proxy);
    if (!session) return fail(errorFor(GetLastError()));
    Handle connect(WinHttpConnect(session, widen(url.host).c_str(), url.port, 0));
    if (!connect) return fail(errorFor(GetLastError()));
    DWORD flags = url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
    HINTERNET raw =
        WinHttpOpenRequest(connect.get(), widen(req.method).c_str(), widen(url.target).c_str(),
                           nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!raw) return fail(errorFor(GetLastError()));
    GuardedRequest guarded(raw, deadline, req.stop);

    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(raw, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    if (proxy && !proxy->empty()) setProxyCredentials(raw, *proxy);
    setTimeouts(raw, deadline);
    for (const auto& [k, v] : req.headers) {
      std::wstring line = widen(k + ": " + v);
      WinHttpAddRequestHeaders(raw, line.c_str(), static_cast<DWORD>(-1),
                               WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }

    DWORD err = 0;
    auto bodyLen = static_cast<DWORD>(req.body.size());
    void* body = req.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.body.data());
    if (!guarded.run(
            [&](HINTERNET h) {
              return WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, bodyLen, bodyLen,
                                        0);
            },
            err) ||
        !guarded.run([&](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr); }, err))
      return fail(errorFor(err));

    Response resp;
    DWORD status = 0, size = sizeof status;
    if (!guarded.run(
            [&](HINTERNET h) {
              return WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                         WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                         WINHTTP_NO_HEADER_INDEX);
            },
            err))
      return fail(errorFor(err));
    resp.status = static_cast<int>(status);
    resp.headers = rawHeaders(guarded);
    if (isRedirect(resp.status)) return resp;
    if (req.onHead) {
      if (auto r = req.onHead(resp.status, resp.headers); !r) {
        resp.bodyError = r.error();
        return resp;
      }
    }
    readBody(guarded, req, resp);
    return resp;
  }

 private:
  // One session per proxy choice (the system's setting, direct, or a named
  // proxy): WinHTTP under Wine honours a proxy only when the session is opened
  // with it. Each session keeps its own pool of open connections.
  HINTERNET sessionFor(const std::optional<std::string>& proxy) {
    std::string key = !proxy ? "system" : proxy->empty() ? "direct" : "proxy " + *proxy;
    std::lock_guard lock(mu_);
    auto it = sessions_.find(key);
    if (it != sessions_.end()) return it->second->get();
    HINTERNET h;
    if (!proxy) {
      h = WinHttpOpen(L"Dorvanelle", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0);
    } else if (proxy->empty()) {
      h = WinHttpOpen(L"Dorvanelle", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0);
    } else {
      std::wstring server = splitProxy(*proxy).address;
      std::wstring bypass = widen(proxyBypassList(getEnv("NO_PROXY")));
      h = WinHttpOpen(L"Dorvanelle", WINHTTP_ACCESS_TYPE_NAMED_PROXY, server.c_str(),
                      bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), 0);
    }
    if (!h) return nullptr;
    // Windows 7 offers only TLS 1.0 unless asked; newer systems ignore what they lack.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                      WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    sessions_[key] = std::make_unique<Handle>(h);
    return h;
  }

  static void setProxyCredentials(HINTERNET h, const std::string& proxy) {
    ProxyServer server = splitProxy(proxy);
    if (server.user.empty()) return;
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY_USERNAME, server.user.data(),
                     static_cast<DWORD>(server.user.size()));
    WinHttpSetOption(h, WINHTTP_OPTION_PROXY_PASSWORD, server.password.data(),
                     static_cast<DWORD>(server.password.size()));
  }

  void setTimeouts(HINTERNET h, steady::time_point deadline) {
    using namespace std::chrono;
    int connectMs = static_cast<int>(options_.connectTimeout.count());
    if (deadline == steady::time_point::max()) {
      if (connectMs > 0) WinHttpSetTimeouts(h, 0, connectMs, 30000, 30000);
      return;
    }
    int left = static_cast<int>(
        std::max<int64_t>(1, duration_cast<milliseconds>(deadline - steady::now()).count()));
    if (connectMs <= 0 || connectMs > left) connectMs = left;
    WinHttpSetTimeouts(h, left, connectMs, left, left);
    DWORD wait = static_cast<DWORD>(left);
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
  }

  static Headers rawHeaders(GuardedRequest& guarded) {
    DWORD size = 0, err = 0;
    guarded.run(
        [&](HINTERNET h) {
          return WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                     WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                                     WINHTTP_NO_HEADER_INDEX);
        },
        err);
    if (size == 0) return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!guarded.run(
            [&](HINTERNET h) {
              return WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                         WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                         WINHTTP_NO_HEADER_INDEX);
            },
            err))
      return {};
    text.resize(size / sizeof(wchar_t));
    return parseRawHeaders(narrow(text));
  }

  static void readBody(GuardedRequest& guarded, const Request& req, Response& resp) {
    std::vector<char> buf(64 * 1024);
    for (;;) {
      DWORD avail = 0, got = 0, err = 0;
      if (!guarded.run([&](HINTERNET h) { return WinHttpQueryDataAvailable(h, &avail); }, err)) {
        resp.bodyError = Error::wrap("ответ прочитан не до конца", errorFor(err));
        return;
      }
      if (avail == 0) return;
      DWORD want = std::min<DWORD>(avail, static_cast<DWORD>(buf.size()));
      if (!guarded.run([&](HINTERNET h) { return WinHttpReadData(h, buf.data(), want, &got); },
                       err)) {
        resp.bodyError = Error::wrap("ответ прочитан не до конца", errorFor(err));
        return;
      }
      if (got == 0) return;
      std::string_view chunk(buf.data(), got);
      if (req.onBody) {
        if (auto r = req.onBody(chunk); !r) {
          resp.bodyError = r.error();
          return;
        }
        continue;
      }
      uint64_t room = req.maxBody - std::min<uint64_t>(req.maxBody, resp.body.size());
      if (chunk.size() > room) {
        resp.body.append(chunk.substr(0, static_cast<size_t>(room)));
        resp.bodyError = Error(format("ответ длиннее %d байт", req.maxBody));
        return;
      }
      resp.body.append(chunk);
    }
  }

  Options options_;
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Handle>> sessions_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const Options& options) {
  return std::make_unique<WinHttpTransport>(options);
}

}  // namespace dv::http
