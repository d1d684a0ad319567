// libcurl behind the HTTP client. curl reads the proxy variables itself and
// uses the system's certificate store; one easy handle serves one request at
// a time, and idle handles are kept (with their open connections) for the next.
//
// The library is loaded at the first request, not with the program: it brings
// some thirty libraries of its own (TLS, Kerberos, LDAP), megabytes that a
// command printing a file or showing the version never needs.
#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "base/format.h"
#include "base/http.h"

namespace dv::http {
namespace {

// The functions of libcurl this file calls, or an empty table with the
// reason when the library is missing.
struct CurlLibrary {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_reset)(CURL*);
  void (*easy_cleanup)(CURL*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  std::string failure;
  bool ok() const { return failure.empty(); }
};

const CurlLibrary& curl() {
  static const CurlLibrary lib = [] {
    CurlLibrary l{};
    void* so = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!so) {
      const char* why = dlerror();
      l.failure = why ? why : "libcurl.so.4";
      return l;
    }
    auto bind = [&](auto& fn, const char* name) {
      if (!l.failure.empty()) return;
      void* sym = dlsym(so, name);
      if (!sym) l.failure = std::string("нет ") + name;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    bind(l.global_init, "curl_global_init");
    bind(l.easy_init, "curl_easy_init");
    bind(l.easy_setopt, "curl_easy_setopt");
    bind(l.easy_perform, "curl_easy_perform");
    bind(l.easy_getinfo, "curl_easy_getinfo");
    bind(l.easy_reset, "curl_easy_reset");
    bind(l.easy_cleanup, "curl_easy_cleanup");
    bind(l.slist_append, "curl_slist_append");
    bind(l.slist_free_all, "curl_slist_free_all");
    if (l.ok()) l.global_init(CURL_GLOBAL_DEFAULT);
    return l;
  }();
  return lib;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Error kindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return errTimeout;
    case CURLE_COULDNT_CONNECT:
      return errConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return errResolve;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return errTls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return errBadUrl;
    default:
      return errTransport;
  }
}

// State of one transfer, seen by the callbacks.
struct Transfer {
  const Request* request = nullptr;
  Response response;
  std::optional<Error> sinkError;
  bool capped = false;
  bool headersDone = false;  // the blank line after the final answer's headers came
  bool headDone = false;     // handed to Request::onHead
};

// Hands the final answer's head to Request::onHead once; false when it refused.
bool deliverHead(Transfer* t) {
  if (t->headDone || !t->request->onHead) return true;
  t->headDone = true;
  if (auto r = t->request->onHead(t->response.status, t->response.headers); !r) {
    t->sinkError = r.error();
    return false;
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    t->headersDone = t->response.status >= 200;  // not after "100 Continue"
    if (t->headersDone && !isRedirect(t->response.status) && !deliverHead(t)) return 0;
  } else if (line.starts_with("HTTP/")) {
    // A new answer (after "100 Continue", say): its headers start afresh.
    t->headersDone = false;
    t->response.headers.clear();
    size_t sp = line.find(' ');
    t->response.status =
        sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view chunk(data, len);
  if (isRedirect(t->response.status)) return len;  // nobody reads a redirect's body
  if (t->request->stop.stop_requested() || !deliverHead(t)) return 0;
  if (t->request->onBody) {
    if (auto r = t->request->onBody(chunk); !r) {
      t->sinkError = r.error();
      return 0;
    }
    return len;
  }
  uint64_t room =
      t->request->maxBody - std::min<uint64_t>(t->request->maxBody, t->response.body.size());
  if (len > room) {
    appendBody(t->response.body, chunk.substr(0, static_cast<size_t>(room)), t->request->maxBody,
               t->response.headers);
    t->capped = true;
    return 0;  // stops the transfer
  }
  appendBody(t->response.body, chunk, t->request->maxBody, t->response.headers);
  return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->request->stop.stop_requested() ? 1 : 0;
}

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(const Options& options) : options_(options) {}

  Result<Response> exchange(const Request& req, const Url& url,
                            std::chrono::steady_clock::time_point deadline) override {
    using namespace std::chrono;
    const CurlLibrary& lib = curl();
    if (!lib.ok())
      return fail(
          Error::withCause(format("libcurl не загрузилась: %s", lib.failure), errTransport));
    Easy easy = take();
    if (!easy) return fail(Error::withCause("curl не запустился", errTransport));
    CURL* c = easy.get();
    Transfer t;
    t.request = &req;

    std::string urlText = url.text();
    lib.easy_setopt(c, CURLOPT_URL, urlText.c_str());
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (req.method == "GET") {
      lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      if (req.method != "POST") lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      lib.easy_setopt(c, CURLOPT_POST, 1L);
      lib.easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }

    // curl's own Accept and Expect (a wait of a second for "100 Continue") are not wanted.
    Slist headers(lib.slist_append(nullptr, "Accept:"));
    headers.reset(lib.slist_append(headers.release(), "Expect:"));
    for (const auto& [k, v] : req.headers) {
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      headers.reset(lib.slist_append(headers.release(), line.c_str()));
    }
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    long connectMs = static_cast<long>(options_.connectTimeout.count());
    if (deadline != steady_clock::time_point::max()) {
      long left =
          static_cast<long>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
      if (left < 1) left = 1;
      lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, left);
      if (connectMs <= 0 || connectMs > left) connectMs = left;
    }
    if (connectMs > 0) lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    if (req.idleTimeout.count() > 0) {
      // Less than a byte a second for the whole idle time (curl counts whole seconds).
      lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                      static_cast<long>((req.idleTimeout.count() + 999) / 1000));
    }

    lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    lib.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // A proxy's answer to CONNECT is not the server's head.
    lib.easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (req.stop.stop_possible()) {
      // curl asks about once a second even while nothing arrives.
      lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
      lib.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    }

    CURLcode code = lib.easy_perform(c);
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    long status = 0;
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    give(std::move(easy));

    // Headers cut short (a server trickling them past the time limit, a
    // dropped connection) are no answer: only a finished head makes one.
    if (status <= 0 || (code != CURLE_OK && !t.headersDone))
      return fail(Error::withCause(format("%v (curl %d)", kindOf(code), static_cast<int>(code)),
                                   kindOf(code)));
    t.response.status = static_cast<int>(status);
    if (t.sinkError) {
      t.response.bodyError = *t.sinkError;
    } else if (t.capped) {
      t.response.bodyError = Error(format("ответ длиннее %d байт", req.maxBody));
    } else if (code != CURLE_OK) {
      t.response.bodyError = Error::withCause(
          format("ответ прочитан не до конца: %v (curl %d)", kindOf(code), static_cast<int>(code)),
          kindOf(code));
    }
    return std::move(t.response);
  }

 private:
  Easy take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        Easy e = std::move(idle_.back());
        idle_.pop_back();
        curl().easy_reset(e.get());  // keeps the open connections
        return e;
      }
    }
    return Easy(curl().easy_init());
  }

  void give(Easy e) {
    std::lock_guard lock(mu_);
    if (idle_.size() < 8) idle_.push_back(std::move(e));
  }

  Options options_;
  std::mutex mu_;
  std::vector<Easy> idle_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const Options& options) {
  return std::make_unique<CurlTransport>(options);
}

}  // namespace dv::http
