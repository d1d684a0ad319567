#include "base/json.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(Json, FieldsIgnoreLetterCaseExactFirst) {
  auto j = parseJson(R"({"Token":"a","token":"b","BAUD":0,"extra":{"x":1}})");
  ASSERT_TRUE(j);
  std::string s;
  ASSERT_TRUE(readString(*j, "token", s));
  EXPECT_EQ(s, "b");  // the exact match wins
  int baud = 9600;
  ASSERT_TRUE(readInt(*j, "baud", baud));
  EXPECT_EQ(baud, 0);
  EXPECT_EQ(jsonField(*j, "missing"), nullptr);
  EXPECT_FALSE(readString(*j, "baud", s));  // wrong type leaves the value
  EXPECT_EQ(s, "b");
}

TEST(Json, RejectsWhatIsNotJson) {
  for (const char* bad : {"", "{", "<html>", "{\"a\":1,}", "nul"})
    EXPECT_FALSE(parseJson(bad)) << bad;
}

std::string nested(const std::string& open, const std::string& close, size_t depth,
                   const std::string& inner = "") {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(Json, NestingDeeperThanTheLimitIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"arrays at the limit", nested("[", "]", kMaxJsonDepth), true},
      {"arrays one deeper", nested("[", "]", kMaxJsonDepth + 1), false},
      {"objects at the limit", nested("{\"a\":", "}", kMaxJsonDepth, "1"), true},
      {"objects one deeper", nested("{\"a\":", "}", kMaxJsonDepth + 1, "1"), false},
      // Deep enough to have overflowed the stack of either build.
      {"arrays 100000 deep", nested("[", "]", 100000), false},
      {"objects 100000 deep", nested("{\"a\":", "}", 100000, "1"), false},
      {"unclosed arrays", std::string(200000, '['), false},
      {"brackets inside a string do not count", "[\"" + nested("[", "]", 100000) + "\"]", true},
  };
  for (Case& c : cases) {
    auto j = parseJson(c.text);
    EXPECT_EQ(j.has_value(), c.ok) << c.name;
    if (j) EXPECT_EQ(dumpJson(*j), c.text) << c.name;
  }
}

TEST(Json, RepeatedKeysKeepTheFirstPlaceAndTheLastValue) {
  EXPECT_EQ(dumpJson(*parseJson(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  // Past a few keys the object is indexed: the same rule holds.
  std::string text = "{", want = "{";
  for (int i = 0; i < 40; ++i) {
    std::string k = "\"k" + std::to_string(i) + "\":";
    text += k + std::to_string(i) + ",";
    want += k + (i == 3 ? std::string("\"last\"") : std::to_string(i)) + ",";
  }
  text += "\"k3\":\"first again\",\"k3\":\"last\"}";
  want.back() = '}';
  auto j = parseJson(text);
  ASSERT_TRUE(j);
  EXPECT_EQ(dumpJson(*j), want);
  EXPECT_EQ(j->size(), 40u);
  std::string v;
  ASSERT_TRUE(readString(*j, "K3", v));
  EXPECT_EQ(v, "last");
}

TEST(Json, WritesInInsertionOrderWithGoStyle) {
  Json j = Json::object();
  j["z"] = 1;
  j["a"] = Json::array();
  j["w"] = 58.0;
  j["h"] = 40.5;
  j["n"] = nullptr;
  j["t"] = "<a&b> \"кв\"\n";
  j["o"] = Json::object();
  EXPECT_EQ(
      dumpJson(j),
      R"({"z":1,"a":[],"w":58,"h":40.5,"n":null,"t":"\u003ca\u0026b\u003e \"кв\"\n","o":{}})");
  Json k = Json::object();
  k["list"] = {"a", "b"};
  k["m"] = Json::object({{"x", true}});
  EXPECT_EQ(dumpJson(k, "  "),
            "{\n  \"list\": [\n    \"a\",\n    \"b\"\n  ],\n  \"m\": {\n    \"x\": true\n  }\n}");
  EXPECT_EQ(dumpJson(k, " "),
            "{\n \"list\": [\n  \"a\",\n  \"b\"\n ],\n \"m\": {\n  \"x\": true\n }\n}");
}

TEST(Json, NumbersAsTheServerWritesThem) {
  EXPECT_EQ(jsonNumber(58), "58");
  EXPECT_EQ(jsonNumber(8.333333333333334), "8.333333333333334");
  EXPECT_EQ(jsonNumber(0.0000001), "1e-07");
  EXPECT_EQ(jsonNumber(1e21), "1e+21");
  EXPECT_EQ(jsonNumber(-2.5), "-2.5");
  EXPECT_EQ(jsonNumber(1700000000.5), "1700000000.5");
}

}  // namespace
}  // namespace dv

namespace dv {
namespace {

std::string repeated(std::string_view head, std::string_view item, size_t bytes,
                     std::string_view tail) {
  std::string s(head);
  s.reserve(bytes + tail.size() + item.size());
  while (s.size() < bytes) {
    s += item;
    s += ',';
  }
  s.back() = tail.front();
  s += tail.substr(1);
  return s;
}

// What a parsed answer holds is bounded by its strings' bytes plus a fixed
// ceiling for its structure: tiny values cost a hundred times their text.
TEST(Json, StructureBeyondTheBudgetIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"8 MiB of empty objects", repeated(R"({"x":[)", "{}", 8 << 20, "]}"), false},
      {"8 MiB of empty arrays", repeated("[", "[]", 8 << 20, "]"), false},
      {"8 MiB of zeros", repeated("[", "0", 8 << 20, "]"), false},
      {"200,000 keys", repeated("{", R"("k":1)", 200000 * 6, "}"), true},
      {"a 40 MB string", "{\"data\":\"" + std::string(40 << 20, 'A') + "\"}", true},
      {"1000 printers' settings",
       repeated(R"({"settings":{)", R"("tcp:10.0.0.1:9100":{"w":58,"h":40,"gap":2,"dpi":203})",
                1000 * 55, "}}"),
       true},
  };
  for (const Case& c : cases) {
    auto j = parseJson(c.text);
    EXPECT_EQ(j.has_value(), c.ok) << c.name;
    if (!c.ok && !j) {
      EXPECT_TRUE(j.error().is(errJsonTooBig)) << c.name;
    }
  }
  // The budget is the caller's to narrow.
  EXPECT_FALSE(parseJson("[1,2,3]", 3 * kJsonValueCost));
  EXPECT_TRUE(parseJson("[1,2]", 3 * kJsonValueCost + kJsonContainerCost));
}

}  // namespace
}  // namespace dv
