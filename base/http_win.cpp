// WinHTTP behind the HTTP client, in asynchronous mode driven step by step from
// the requesting thread. Each step's completion is awaited until the request's
// deadline; a step still pending then is ended by closing the request, which
// WinHTTP allows only for asynchronous requests. WinHTTP's own time-outs are
// sized to fire first (base/http_plan.h); they do not bound every phase (a
// server that trickles its header lines keeps resetting them). WinHTTP pools
// the connections of a session, so requests to the same server reuse them.
#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/env.h"
#include "base/format.h"
#include "base/http.h"
#include "base/http_plan.h"
#include "base/utf.h"
#include "base/win_handle.h"

namespace dv::http {
namespace {

using steady = std::chrono::steady_clock;
using InternetHandle = OwnedHandle<HINTERNET, WinHttpCloseHandle>;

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

// One request's state shared with WinHTTP's callbacks. It lives until WinHTTP
// reports the request handle closing: a step ended by the deadline may still
// complete into it, and WinHTTP reads the body and fills the buffer from here.
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool stopped = false;  // Request::stop was asked for
  DWORD error = 0;
  DWORD bytes = 0;
  std::string body;
  std::vector<char> buf = std::vector<char>(64 * 1024);

  void complete(DWORD err, DWORD n) {
    std::lock_guard lock(mu);
    done = true;
    error = err;
    bytes = n;
    cv.notify_all();
  }
  void stop() {
    std::lock_guard lock(mu);
    stopped = true;
    cv.notify_all();
  }
};

// The request's context is a heap-held reference to its Pending, let go when
// the handle closes; the session's and connections' own notices carry none.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (!context) return;
  auto* holder = reinterpret_cast<std::shared_ptr<Pending>*>(context);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      (*holder)->complete(0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      (*holder)->complete(0, info ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      (*holder)->complete(0, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      auto* r = static_cast<WINHTTP_ASYNC_RESULT*>(info);
      (*holder)->complete(r && r->dwError ? r->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete holder;  // the last notice of the handle
      break;
  }
}

// An open request; closing it cancels a step still pending. A stop from
// another thread only wakes the waiting step: the handle is closed here, by
// the requesting thread, never under a call that uses it.
class AsyncRequest {
 public:
  AsyncRequest(HINTERNET h, std::shared_ptr<Pending> p, DWORD_PTR context,
               steady::time_point waitUntil, std::stop_token stop)
      : h_(h), p_(std::move(p)), context_(context), waitUntil_(waitUntil) {
    if (stop.stop_possible())
      onStop_ = std::make_unique<std::stop_callback<StopPending>>(stop, StopPending{p_.get()});
  }
  ~AsyncRequest() {
    onStop_.reset();
    WinHttpCloseHandle(h_);
  }
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  DWORD_PTR context() const { return context_; }
  Pending& pending() { return *p_; }

  // Starts one step and waits for its completion; false with the error in `err`.
  template <class F>
  bool step(F&& start, DWORD& err, DWORD* bytes = nullptr) {
    {
      std::lock_guard lock(p_->mu);
      if (p_->stopped) {
        err = ERROR_WINHTTP_OPERATION_CANCELLED;
        return false;
      }
      p_->done = false;
    }
    if (!start(h_)) {
      err = GetLastError();
      return false;
    }
    std::unique_lock lock(p_->mu);
    auto finished = [&] { return p_->done || p_->stopped; };
    if (waitUntil_ == steady::time_point::max())
      p_->cv.wait(lock, finished);
    else if (!p_->cv.wait_until(lock, waitUntil_, finished)) {
      err = ERROR_WINHTTP_TIMEOUT;
      return false;
    }
    if (!p_->done) {
      err = ERROR_WINHTTP_OPERATION_CANCELLED;
      return false;
    }
    err = p_->error;
    if (bytes) *bytes = p_->bytes;
    return err == 0;
  }

 private:
  struct StopPending {
    Pending* p;
    void operator()() const { p->stop(); }
  };
  HINTERNET h_;
  std::shared_ptr<Pending> p_;
  DWORD_PTR context_;
  steady::time_point waitUntil_;
  std::unique_ptr<std::stop_callback<StopPending>> onStop_;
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

unsigned long windowsMajor() {
  // GetVersionExW answers what the manifest claims; ntdll tells the truth.
  using Fn = LONG(WINAPI*)(OSVERSIONINFOW*);
  static unsigned long major = [] {
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    return fn && fn(&v) == 0 ? v.dwMajorVersion : 0ul;
  }();
  return major;
}

// Windows 10 and later choose the protocols themselves (TLS 1.3 on Windows 11):
// a fixed list would turn newer ones off. Older systems offer only TLS 1.0
// unless asked; without the TLS 1.2 update they refuse the ask, and their
// defaults stay.
void chooseTls(HINTERNET session) {
  if (windowsMajor() >= 10) return;
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                    WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
}

std::optional<UserProxy> readUserProxy() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return std::nullopt;
  UserProxy u;
  u.autoDetect = ie.fAutoDetect;
  if (ie.lpszAutoConfigUrl) u.autoConfigUrl = narrow(ie.lpszAutoConfigUrl);
  if (ie.lpszProxy) u.proxy = narrow(ie.lpszProxy);
  if (ie.lpszProxyBypass) u.bypass = narrow(ie.lpszProxyBypass);
  for (LPWSTR s : {ie.lpszAutoConfigUrl, ie.lpszProxy, ie.lpszProxyBypass})
    if (s) GlobalFree(s);
  return u;
}

HINTERNET openSession(DWORD access, const wchar_t* proxy, const wchar_t* bypass) {
  HINTERNET h = WinHttpOpen(L"Dorvanelle", access, proxy, bypass, WINHTTP_FLAG_ASYNC);
  if (!h) return nullptr;
  if (WinHttpSetStatusCallback(
          h, onStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    DWORD e = GetLastError();
    WinHttpCloseHandle(h);
    SetLastError(e);
    return nullptr;
  }
  chooseTls(h);
  return h;
}

class WinHttpTransport final : public Transport {
 public:
  explicit WinHttpTransport(const Options& options) : options_(options) {}

  Result<Response> exchange(const Request& req, const Url& url,
                            steady::time_point deadline) override {
    ProxyPlan plan = proxyPlan(url);
    HINTERNET session = sessionFor(plan);
    if (!session) return fail(errorFor(GetLastError()));
    InternetHandle connect(WinHttpConnect(session, widen(url.host).c_str(), url.port, 0));
    if (!connect) return fail(errorFor(GetLastError()));
    DWORD flags = url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
    HINTERNET raw =
        WinHttpOpenRequest(connect.get(), widen(req.method).c_str(), widen(url.target).c_str(),
                           nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!raw) return fail(errorFor(GetLastError()));
    auto pending = std::make_shared<Pending>();
    auto* holder = new std::shared_ptr<Pending>(pending);
    auto context = reinterpret_cast<DWORD_PTR>(holder);
    if (!WinHttpSetOption(raw, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      DWORD e = GetLastError();
      delete holder;  // the handle has no context: its closing notice will not free it
      WinHttpCloseHandle(raw);
      return fail(errorFor(e));
    }
    HopLimits limits = planHop(deadline, steady::now(), options_.connectTimeout);
    if (int idle = static_cast<int>(req.idleTimeout.count()); idle > 0) {
      // Without an overall limit the 30 s are only the client's own: the
      // request's silence limit takes their place (a download's stall watch).
      bool overall = deadline != steady::time_point::max();
      limits.receiveMs = overall && limits.receiveMs > 0 ? std::min(limits.receiveMs, idle) : idle;
      limits.responseMs = limits.responseMs ? std::min(*limits.responseMs, idle) : idle;
    }
    AsyncRequest request(raw, pending, context, limits.waitUntil, req.stop);

    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(raw, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    if (plan.fromEnvironment) setProxyCredentials(raw, plan.proxy);
    WinHttpSetTimeouts(raw, limits.resolveMs, limits.connectMs, limits.sendMs, limits.receiveMs);
    if (limits.responseMs) {
      DWORD wait = static_cast<DWORD>(*limits.responseMs);
      WinHttpSetOption(raw, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    }
    for (const auto& [k, v] : req.headers) {
      std::wstring line = widen(k + ": " + v);
      WinHttpAddRequestHeaders(raw, line.c_str(), static_cast<DWORD>(-1),
                               WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }

    // WinHTTP reads the body while the send runs: it stays in the request's state.
    pending->body = req.body;
    auto bodyLen = static_cast<DWORD>(pending->body.size());
    void* body = pending->body.empty() ? WINHTTP_NO_REQUEST_DATA : pending->body.data();
    DWORD err = 0;
    if (!request.step(
            [&](HINTERNET h) {
              return WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, bodyLen, bodyLen,
                                        request.context());
            },
            err) ||
        !request.step([](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr); }, err))
      return fail(errorFor(err));

    Response resp;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(raw, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return fail(errorFor(GetLastError()));
    resp.status = static_cast<int>(status);
    resp.headers = rawHeaders(raw);
    if (isRedirect(resp.status)) return resp;
    if (req.onHead) {
      if (auto r = req.onHead(resp.status, resp.headers); !r) {
        resp.bodyError = r.error();
        return resp;
      }
    }
    readBody(request, req, resp);
    return resp;
  }

 private:
  ProxyPlan proxyPlan(const Url& url) {
    std::optional<std::string> fromEnv = proxyFor(url);
    bool automatic = !fromEnv && automaticAvailable();
    std::optional<UserProxy> user;
    if (!fromEnv && !automatic) user = readUserProxy();
    return chooseProxy(fromEnv, getEnv("NO_PROXY"), automatic, user);
  }

  // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY came with Windows 8.1; older systems refuse it.
  bool automaticAvailable() {
    std::lock_guard lock(mu_);
    if (!automatic_) {
      HINTERNET h = openSession(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS);
      automatic_ = h != nullptr;
      if (h) sessions_["automatic"] = InternetHandle(h);
    }
    return *automatic_;
  }

  // One session per proxy choice: WinHTTP under Wine honours a proxy only when
  // the session is opened with it. Each session keeps its own pool of connections.
  HINTERNET sessionFor(const ProxyPlan& plan) {
    std::string key = plan.key();
    std::lock_guard lock(mu_);
    auto it = sessions_.find(key);
    if (it != sessions_.end()) return it->second.get();
    HINTERNET h = nullptr;
    switch (plan.kind) {
      case ProxyPlan::Kind::Direct:
        h = openSession(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS);
        break;
      case ProxyPlan::Kind::Named: {
        std::wstring server =
            plan.fromEnvironment ? splitProxy(plan.proxy).address : widen(plan.proxy);
        std::wstring bypass = widen(plan.bypass);
        h = openSession(WINHTTP_ACCESS_TYPE_NAMED_PROXY, server.c_str(),
                        bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str());
        break;
      }
      case ProxyPlan::Kind::Automatic:
        h = openSession(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS);
        break;
      case ProxyPlan::Kind::System:
        h = openSession(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS);
        break;
    }
    if (!h) return nullptr;
    sessions_[key] = InternetHandle(h);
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

  static Headers rawHeaders(HINTERNET h) {
    DWORD size = 0;
    WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &size, WINHTTP_NO_HEADER_INDEX))
      return {};
    text.resize(size / sizeof(wchar_t));
    return parseRawHeaders(narrow(text));
  }

  static void readBody(AsyncRequest& request, const Request& req, Response& resp) {
    std::vector<char>& buf = request.pending().buf;
    for (;;) {
      DWORD avail = 0, got = 0, err = 0;
      // Asynchronous WinHTTP gives the counts only through the callback.
      if (!request.step([](HINTERNET h) { return WinHttpQueryDataAvailable(h, nullptr); }, err,
                        &avail)) {
        resp.bodyError = Error::wrap("ответ прочитан не до конца", errorFor(err));
        return;
      }
      if (avail == 0) return;
      DWORD want = std::min<DWORD>(avail, static_cast<DWORD>(buf.size()));
      if (!request.step([&](HINTERNET h) { return WinHttpReadData(h, buf.data(), want, nullptr); },
                        err, &got)) {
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
        appendBody(resp.body, chunk.substr(0, static_cast<size_t>(room)), req.maxBody,
                   resp.headers);
        resp.bodyError = Error(format("ответ длиннее %d байт", req.maxBody));
        return;
      }
      appendBody(resp.body, chunk, req.maxBody, resp.headers);
    }
  }

  Options options_;
  std::mutex mu_;
  std::optional<bool> automatic_;
  std::map<std::string, InternetHandle> sessions_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const Options& options) {
  return std::make_unique<WinHttpTransport>(options);
}

}  // namespace dv::http
