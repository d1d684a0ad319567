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
