// A server that sends its status line and then trickles header lines past the
// time limit: the limit holds for the whole request, the head included.
#include <gtest/gtest.h>

#include "base/http.h"
#include "loopback.h"
#include "server/call.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;
using namespace std::chrono_literals;

Reply trickledHead(const Seen&) {
  Reply r = Reply::of(Reply::Mode::TrickleHeaders);
  r.trickle = 100ms;
  return r;
}

TEST(HttpHeadTimeout, HeadersThatTrickleInAreNoAnswer) {
  HttpServer server(trickledHead);
  http::Client client(http::Options{.timeout = 700ms});
  http::Request req;
  req.method = "POST";
  req.url = server.url() + "/p";
  auto started = std::chrono::steady_clock::now();
  auto r = client.send(req);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  ASSERT_FALSE(r) << "status " << r->status;
  EXPECT_TRUE(r.error().is(http::errTimeout)) << r.error().message();
}

TEST(HttpHeadTimeout, TheRequestFrameSaysItTimedOut) {
  HttpServer server(trickledHead);
  Config cfg;
  cfg.Server = server.url();
  http::Client quick(http::Options{.timeout = 700ms});
  CallResult r = callWith(quick, cfg, "/agent/poll", "{}",
                          [](std::string_view) -> Result<> { return fail("не JSON"); });
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->is(http::errTimeout)) << r.error->message();
  EXPECT_EQ(r.error->message().find("не JSON"), std::string::npos) << r.error->message();
}

}  // namespace
}  // namespace dv
