#include "base/error.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

const Error errSentinel("занято");

Result<int> failing() { return fail(Error::wrap("печать", errSentinel)); }

TEST(Error, IdentityThroughAnyDepthNotText) {
  Error e = errSentinel;
  for (int i = 0; i < 10; ++i) e = Error::wrap("слой " + std::to_string(i), e);
  EXPECT_TRUE(e.is(errSentinel));
  EXPECT_TRUE(e.message().starts_with("слой 9: слой 8: "));
  EXPECT_TRUE(e.message().ends_with(": занято"));
  // Another error with the same text is not the same error.
  Error lookalike("занято");
  EXPECT_FALSE(lookalike.is(errSentinel));
  EXPECT_FALSE(errSentinel.is(lookalike));
  EXPECT_EQ(Error("x").cause(), nullptr);
}

TEST(Error, TravelsInResults) {
  auto r = failing();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "печать: занято");
  EXPECT_TRUE(r.error().is(errSentinel));
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_TRUE(r.error().cause()->sameAs(errSentinel));
}

// A mark (such as "not worth a quick retry") keeps the text and the cause and
// is recognised through any wrapping, while the marked cause stays recognisable.
TEST(Error, MarkedErrorReadsAsItsCauseAndCountsAsItsKind) {
  const Error kind("вид");
  Error m = Error::marked(kind, Error::wrap("чтение", errSentinel));
  EXPECT_EQ(m.message(), "чтение: занято");
  Error outer = Error::wrap("копия", Error::wrap("ещё слой", m));
  EXPECT_TRUE(outer.is(kind));
  EXPECT_TRUE(outer.is(errSentinel));
  EXPECT_FALSE(Error::wrap("копия", errSentinel).is(kind));
  EXPECT_FALSE(kind.is(m));
}

}  // namespace
}  // namespace dv
