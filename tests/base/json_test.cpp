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

namespace dv {
namespace {

// The reader agrees with nlohmann's own on what is JSON and what it means:
// escapes, surrogate pairs, malformed UTF-8, number kinds and their edges.
TEST(Json, ReadsAsNlohmannDoes) {
  const std::string texts[] = {
      R"({"a":"x\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00"})",
      "\"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80\"",
      "\xEF\xBB\xBF{\"bom\":1}",
      R"(["\u0000", "\ud800"])",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\x")",
      R"("\u12G4")",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xe2\x82\"",
      "\"tab\there\"",
      "\"del\x7f\"",
      "[0, -0, 1, -1, 18446744073709551615, 18446744073709551616, -9223372036854775808,"
      " -9223372036854775809, 1.5, -2.5e3, 1E+2, 1e-400, -1e-400, 0.0, 0.1e1]",
      "1e400",
      "-1e400",
      "[1" + std::string(400, '0') + "]",
      "0." + std::string(400, '0') + "1",
      "[01]",
      "[1.]",
      "[.5]",
      "[-]",
      "[+1]",
      "[1e]",
      "[1e+]",
      "[2,]",
      "[,]",
      R"({"a" 1})",
      R"({"a":1 "b":2})",
      R"({1:2})",
      "{}",
      "[]",
      " [ { } , [ ] ] ",
      "true",
      "false",
      "null",
      "tru",
      "nulll",
      "[true false]",
      "\"unterminated",
      "\"ends in a backslash\\",
      "[1] x",
      "",
  };
  for (const std::string& text : texts) {
    const Json want = Json::parse(text, nullptr, false);
    auto got = parseJson(text);
    ASSERT_EQ(got.has_value(), !want.is_discarded()) << text;
    if (got) {
      EXPECT_EQ(*got, want) << text;
      EXPECT_EQ(dumpJson(*got), dumpJson(want)) << text;
    }
  }
}

// A long string is held once beside its text, at its own size: the reader
// sizes it from the text instead of growing it.
TEST(Json, ALongStringIsHeldAtItsSize) {
  const std::string text = "{\"data\":\"" + std::string(5'000'001, 'A') + "\\n\"}";
  auto j = parseJson(text);
  ASSERT_TRUE(j);
  const std::string& data = (*j)["data"].get_ref<const std::string&>();
  EXPECT_EQ(data.size(), 5'000'002u);
  EXPECT_LE(data.capacity(), 5'000'003u);
}

// Handed the text, the reader keeps a string that is most of it in the
// text's own buffer, and reads on after it as before.
TEST(Json, ATextHandedOverGivesTheSameValue) {
  const std::string big =
      std::string(3 << 20, 'B') + "\\n\\u00e9\\ud83d\\ude00" + std::string(10, 'b');
  const std::string texts[] = {
      R"({"job":{"id":"j1","data":")" + big + R"(","attempt":2},"poll_every":0.5,"k":["x"]})",
      "\"" + big + "\"",
      R"({"a":")" + big + R"(","b":")" + big + R"("})",
      R"({"a":")" + big + R"(", oops})",
      R"({"small":"s"})",
  };
  for (const std::string& text : texts) {
    std::string handed = text;
    auto got = parseJsonTaking(handed);
    auto want = parseJson(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text.substr(0, 40);
    if (got) EXPECT_TRUE(*got == *want) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace dv
