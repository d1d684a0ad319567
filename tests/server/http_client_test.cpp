// The HTTP client against a real server on 127.0.0.1: WinHTTP under Wine in
// the Windows build, libcurl in the Linux build.
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/http.h"
#include "loopback.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;
using namespace std::chrono_literals;

http::Request post(const std::string& url, std::string body = "{}") {
  http::Request r;
  r.method = "POST";
  r.url = url;
  r.body = std::move(body);
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer secret"}};
  return r;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  HttpServer server([](const Seen&) {
    Reply r = Reply::json(R"({"ok":true})", 201);
    r.headers.emplace_back("X-Answer", "yes");
    return r;
  });
  http::Client client;
  auto r = client.send(post(server.url() + "/agent/poll?x=1", R"({"a":"б"})"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, R"({"ok":true})");
  EXPECT_EQ(http::headerValue(r->headers, "x-answer"), "yes");
  EXPECT_FALSE(r->bodyError);
  Seen s = server.seen().at(0);
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.target, "/agent/poll?x=1");
  EXPECT_EQ(s.body, R"({"a":"б"})");
  EXPECT_EQ(s.header("Content-Type"), "application/json");
  EXPECT_EQ(s.count("Content-Type"), 1u);
  EXPECT_EQ(s.header("Authorization"), "Bearer secret");
}

TEST(HttpClient, KeepsTheConnectionBetweenRequests) {
  HttpServer server([](const Seen&) { return Reply::json("{}"); });
  http::Client client;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(post(server.url() + "/p")));
  EXPECT_EQ(server.seen().size(), 3u);
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, NoAnswerGivesTheKindOfFailure) {
  HttpServer hang([](const Seen&) { return Reply::of(Reply::Mode::Hang); });
  HttpServer drop([](const Seen&) { return Reply::of(Reply::Mode::Drop); });
  struct Case {
    std::string url;
    const Error& kind;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/p", http::errConnect},
      {hang.url() + "/p", http::errTimeout},
      {drop.url() + "/p", http::errTransport},
      {"ftp://127.0.0.1/p", http::errBadUrl},
      {"http://127.0.0.1:99999/p", http::errBadUrl},
      {"http:///p", http::errBadUrl},
      {"http://a b/p", http::errBadUrl},
  };
  http::Client client(http::Options{.timeout = 700ms});
  for (const Case& c : cases) {
    auto r = client.send(post(c.url));
    ASSERT_FALSE(r) << c.url;
    EXPECT_TRUE(r.error().is(c.kind)) << c.url << ": " << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("POST ")) << r.error().message();
  }
}

TEST(HttpClient, RefusesHeadersThatWouldChangeTheRequest) {
  HttpServer server([](const Seen&) { return Reply::json("{}"); });
  http::Client client;
  const std::pair<std::string, std::string> bad[] = {
      {"Authorization", "Bearer a\r\nX-Evil: 1"},
      {"Authorization", "Bearer a\nX-Evil: 1"},
      {"Authorization", "Bearer a\r"},
      {"Authorization", std::string("Bearer a\0b", 10)},
      {"X-Evil: 1\r\nAuthorization", "x"},
      {"X Evil", "1"},
      {"", "1"},
  };
  for (const auto& [name, value] : bad) {
    http::Request req = post(server.url() + "/p");
    req.headers.emplace_back(name, value);
    auto r = client.send(req);
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().is(http::errBadHeader)) << r.error().message();
  }
  EXPECT_TRUE(server.seen().empty());
  http::Request fine = post(server.url() + "/p");
  fine.headers.emplace_back("X-Text", "tab\tand \"quotes\": ok");
  ASSERT_TRUE(client.send(fine));
  EXPECT_EQ(server.seen().at(0).header("X-Text"), "tab\tand \"quotes\": ok");
}

TEST(HttpClient, TheTimeLimitCoversTheBody) {
  // Headers at once, then one byte every 200 ms for 40 s: the limit ends it.
  HttpServer server([](const Seen&) {
    Reply r = Reply::of(Reply::Mode::Trickle);
    r.body = std::string(200, 'x');
    return r;
  });
  http::Client client(http::Options{.timeout = 1000ms});
  auto started = std::chrono::steady_clock::now();
  auto r = client.send(post(server.url() + "/p"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(r->status, 200);
  ASSERT_TRUE(r->bodyError);
  EXPECT_LT(r->body.size(), 200u);
}

// A header line that never ends, one byte every 100 ms for 20 s: every byte
// restarts WinHTTP's own receive limit, so only the overall limit can end it.
TEST(HttpClient, TheTimeLimitCoversATrickledHeader) {
  HttpServer server([](const Seen&) {
    Reply r = Reply::of(Reply::Mode::TrickleHead);
    r.body = std::string(200, 'y');
    r.trickle = 100ms;
    return r;
  });
  http::Client client(http::Options{.timeout = 1000ms});
  auto started = std::chrono::steady_clock::now();
  auto r = client.send(post(server.url() + "/p"));
  ASSERT_FALSE(r) << "status " << r->status;
  EXPECT_TRUE(r.error().is(http::errTimeout)) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The client is still good for the next request.
  HttpServer quick([](const Seen&) { return Reply::json("{}"); });
  EXPECT_TRUE(client.send(post(quick.url() + "/p")));
}

TEST(HttpClient, StopsReadingAtTheBodyLimit) {
  HttpServer server([](const Seen&) {
    Reply r;
    r.fill = 300000;
    return r;
  });
  http::Client client;
  http::Request req = post(server.url() + "/p");
  req.maxBody = 1000;
  auto r = client.send(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::string(1000, 'x'));
  EXPECT_TRUE(r->bodyError);
}

TEST(HttpClient, RangeRequestIntoASink) {
  HttpServer server([](const Seen& s) {
    Reply r;
    r.status = 206;
    r.body = "partial:" + s.header("Range");
    return r;
  });
  http::Client client;
  http::Request req;
  req.url = server.url() + "/update.exe";
  req.range = http::ByteRange{100, std::nullopt};
  std::string sunk;
  req.onBody = [&](std::string_view chunk) -> Result<> {
    sunk += chunk;
    return ok();
  };
  auto r = client.send(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(sunk, "partial:bytes=100-");
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(server.seen().at(0).method, "GET");

  req.range = http::ByteRange{5, 9};
  sunk.clear();
  ASSERT_TRUE(client.send(req));
  EXPECT_EQ(sunk, "partial:bytes=5-9");
}

TEST(HttpClient, RedirectsKeepCredentialsWithTheirOrigin) {
  HttpServer other([](const Seen&) { return Reply::json("{}"); });
  std::string otherUrl = other.url();
  HttpServer server([&](const Seen& s) {
    if (s.target == "/away") return Reply::redirect(302, otherUrl + "/there");
    if (s.target == "/here") return Reply::redirect(307, "/again");
    if (s.target == "/see") return Reply::redirect(303, "again");
    return Reply::json("{}");
  });
  http::Client client;

  auto r = client.send(post(server.url() + "/here", "{\"x\":1}"));
  ASSERT_TRUE(r);
  Seen again = server.seen().back();
  EXPECT_EQ(again.target, "/again");
  EXPECT_EQ(again.method, "POST");  // 307 repeats the request
  EXPECT_EQ(again.body, "{\"x\":1}");
  EXPECT_EQ(again.header("Authorization"), "Bearer secret");

  r = client.send(post(server.url() + "/see"));
  ASSERT_TRUE(r);
  again = server.seen().back();
  EXPECT_EQ(again.target, "/again");
  EXPECT_EQ(again.method, "GET");  // 303 turns it into a GET without a body
  EXPECT_TRUE(again.body.empty());
  EXPECT_EQ(again.count("Content-Type"), 0u);

  r = client.send(post(server.url() + "/away"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->finalUrl, otherUrl + "/there");
  Seen there = other.seen().at(0);
  EXPECT_EQ(there.target, "/there");
  EXPECT_EQ(there.count("Authorization"), 0u);  // another port is another origin
}

// Every header that may carry a secret is dropped on the way to another
// origin, whatever its name; the ones that describe the request go on.
TEST(HttpClient, SecretHeadersNeverLeaveTheirOrigin) {
  HttpServer other([](const Seen&) { return Reply::json("{}"); });
  const std::string local = "http://localhost:" + std::to_string(other.port());
  struct Case {
    std::string name, location;
    bool sameOrigin;
  } cases[] = {
      {"another port", other.url() + "/there", false},
      {"another host name for the same address", local + "/there", false},
      {"back to the first origin", "/there", true},
  };
  for (const Case& c : cases) {
    HttpServer server([&](const Seen& s) {
      if (s.target == "/away") return Reply::redirect(307, c.location);
      return Reply::json("{}");
    });
    http::Request req;
    req.method = "GET";
    req.url = server.url() + "/away";
    req.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "s=1"},
                   {"X-Chat-Token", "chat-secret"},    {"X-Any-Later", "k"},
                   {"User-Agent", "Dorvanelle/0.8.0"}, {"Accept", "*/*"}};
    req.range = http::ByteRange{5, std::nullopt};
    http::Client client;
    ASSERT_TRUE(client.send(req)) << c.name;
    const Seen there = c.sameOrigin ? server.seen().back() : other.seen().back();
    EXPECT_EQ(there.target, "/there") << c.name;
    for (const char* secret : {"Authorization", "Cookie", "X-Chat-Token", "X-Any-Later"})
      EXPECT_EQ(there.count(secret), c.sameOrigin ? 1u : 0u) << c.name << " " << secret;
    EXPECT_EQ(there.header("User-Agent"), "Dorvanelle/0.8.0") << c.name;
    EXPECT_EQ(there.header("Accept"), "*/*") << c.name;
    EXPECT_EQ(there.header("Range"), "bytes=5-") << c.name;
  }
  EXPECT_TRUE(http::followsRedirects("user-agent"));
  EXPECT_FALSE(http::followsRedirects("Proxy-Authorization"));
}

TEST(HttpClient, EndlessRedirectsEnd) {
  HttpServer server([](const Seen&) { return Reply::redirect(302, "/loop"); });
  http::Client client;
  auto r = client.send(post(server.url() + "/loop"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(http::errRedirects));
  EXPECT_EQ(server.seen().size(), 11u);
}

TEST(HttpClient, ProxyFromTheEnvironment) {
  // A host name, not 127.0.0.1: Wine's WinHTTP mishandles proxies for literal addresses.
  HttpServer proxy([](const Seen&) { return Reply::json("{\"via\":\"proxy\"}"); });
  HttpServer direct([](const Seen&) { return Reply::json("{\"via\":\"direct\"}"); });
  std::string target = "http://localhost:" + std::to_string(direct.port()) + "/p";
  std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  setEnv("http_proxy", proxyUrl);
  setEnv("HTTP_PROXY", proxyUrl);
  http::Client client;
  auto viaProxy = client.send(post(target));
  setEnv("NO_PROXY", "127.0.0.1,localhost");
  auto viaNothing = client.send(post(target));
  unsetEnv("http_proxy");
  unsetEnv("HTTP_PROXY");
  unsetEnv("NO_PROXY");
  ASSERT_TRUE(viaProxy) << viaProxy.error().message();
  ASSERT_TRUE(viaNothing) << viaNothing.error().message();
  EXPECT_EQ(viaProxy->body, "{\"via\":\"proxy\"}");
  ASSERT_EQ(proxy.seen().size(), 1u);
  EXPECT_TRUE(proxy.seen()[0].target.starts_with("http://localhost:"))
      << proxy.seen()[0].target;  // the absolute form
  EXPECT_EQ(proxy.seen()[0].header("Authorization"), "Bearer secret");
  EXPECT_EQ(viaNothing->body, "{\"via\":\"direct\"}");
}

TEST(HttpUrl, Parsing) {
  struct Case {
    std::string_view url;
    bool ok;
    std::string_view origin, target, text;
  } cases[] = {
      {"http://127.0.0.1:8080/agent/poll", true, "http://127.0.0.1:8080", "/agent/poll",
       "http://127.0.0.1:8080/agent/poll"},
      {"HTTPS://App.Example.RU", true, "https://app.example.ru:443", "/",
       "https://App.Example.RU/"},
      {"https://h:443/a?b=c#frag", true, "https://h:443", "/a?b=c", "https://h/a?b=c"},
      {"http://h?q", true, "http://h:80", "/?q", "http://h/?q"},
      {"http://[::1]:9/x", true, "http://::1:9", "/x", "http://[::1]:9/x"},
      {"http://h/задание", true, "http://h:80", "/%D0%B7%D0%B0%D0%B4%D0%B0%D0%BD%D0%B8%D0%B5", ""},
      // Names in another script travel in their ASCII (Punycode) form.
      {"https://дорванель.рф/чат", true, "https://xn--80adfg4akeq7i.xn--p1ai:443",
       "/%D1%87%D0%B0%D1%82", "https://xn--80adfg4akeq7i.xn--p1ai/%D1%87%D0%B0%D1%82"},
      {"https://ДОРВАНЕЛЬ.РФ:8443/", true, "https://xn--80adfg4akeq7i.xn--p1ai:8443", "/",
       "https://xn--80adfg4akeq7i.xn--p1ai:8443/"},
      {"http://app.дорванель.рф/", true, "http://app.xn--80adfg4akeq7i.xn--p1ai:80", "/",
       "http://app.xn--80adfg4akeq7i.xn--p1ai/"},
      {"https://xn--80adfg4akeq7i.xn--p1ai/", true, "https://xn--80adfg4akeq7i.xn--p1ai:443", "/",
       "https://xn--80adfg4akeq7i.xn--p1ai/"},
      {"https://\xff\xfe.ru/", false, "", "", ""},
      {"http://u:p@h/", false, "", "", ""},
      {"h/path", false, "", "", ""},
      {"http://h:0/", false, "", "", ""},
      {"http://h:8x/", false, "", "", ""},
      {"http://h/a\nb", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    auto u = http::parseUrl(c.url);
    ASSERT_EQ(u.has_value(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u->origin(), c.origin) << c.url;
    EXPECT_EQ(u->target, c.target) << c.url;
    if (!c.text.empty()) {
      EXPECT_EQ(u->text(), c.text) << c.url;
    }
  }
}

TEST(HttpUrl, RedirectTargets) {
  auto base = http::parseUrl("https://h:8443/a/b/c?q=1").value();
  struct Case {
    std::string_view location, want;
  } cases[] = {
      {"http://other/x", "http://other/x"}, {"//cdn.example/f", "https://cdn.example/f"},
      {"/root", "https://h:8443/root"},     {"sib", "https://h:8443/a/b/sib"},
      {"?p=2", "https://h:8443/a/b/c?p=2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http::resolveUrl(base, c.location).value(), c.want) << c.location;
}

// An https address never sends the agent on to plain http, whatever the
// status; every other way is followed.
TEST(HttpUrl, RedirectsNeverLeaveHttps) {
  struct Case {
    std::string_view from, to;
    bool followed;
  } cases[] = {
      {"https://h/a", "http://h/a", false},     {"https://h/a", "HTTP://other:80/", false},
      {"https://h/a", "https://other/b", true}, {"http://h/a", "https://h/a", true},
      {"http://h/a", "http://other/b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http::redirectAllowed(http::parseUrl(c.from).value(), http::parseUrl(c.to).value()),
              c.followed)
        << c.from << " -> " << c.to;
}

TEST(HttpProxy, NoProxyMatching) {
  struct Case {
    std::string_view list, host;
    bool match;
  } cases[] = {
      {"*", "anything", true},
      {"example.ru", "example.ru", true},
      {"example.ru", "api.EXAMPLE.ru", true},
      {".example.ru", "api.example.ru", true},
      {".example.ru", "example.ru", true},
      {"example.ru", "badexample.ru", false},
      {"a.ru, b.ru", "b.ru", true},
      {"a.ru b.ru", "b.ru", true},
      {"", "h", false},
      {"[::1]", "::1", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http::noProxyMatches(c.list, c.host), c.match) << c.list << " / " << c.host;
  EXPECT_EQ(http::proxyBypassList("a.ru, .b.ru,*"), "a.ru;*.a.ru;b.ru;*.b.ru;*");
  EXPECT_EQ(http::proxyBypassList(""), "");
}

}  // namespace
}  // namespace dv
