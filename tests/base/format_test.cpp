#include "base/format.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(Format, Verbs) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {format("%s и %v", "текст", 5), "текст и 5"},
      {format("%d байт", 1234), "1234 байт"},
      {format("%d", -7), "-7"},
      {format("%x %X", 255, 255), "ff FF"},
      {format("%x", std::string("\x01\xab")), "01ab"},
      {format("статус 0x%x", 0x202u), "статус 0x202"},
      {format("%g", 58.0), "58"},
      {format("%g", 58.5), "58.5"},
      {format("%g", 0.1), "0.1"},
      {format("%g", 1e6), "1e+06"},
      {format("%g", 123456.0), "123456"},
      {format("%.6g", 100.0 / 12), "8.33333"},
      {format("%.6g", 56.375), "56.375"},
      {format("%.6g", 40.0), "40"},
      {format("%.6g", 1234567.0), "1.23457e+06"},
      {format("%.6g", 0.00001), "1e-05"},
      {format("%.0f×%.0f", 209.9, 297.0), "210×297"},
      {format("%.0f", 0.4), "0"},
      {format("100%%"), "100%"},
      {format("%v %v", true, 2.5), "true 2.5"},
      {format("%05d", 42), "00042"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, WidthAndPrecisionCountCharacters) {
  EXPECT_EQ(format("%-8s|", "usb"), "usb     |");
  EXPECT_EQ(format("%-8s|", "ком"), "ком     |");  // three letters, six bytes
  EXPECT_EQ(format("%5s|", "ёж"), "   ёж|");
  EXPECT_EQ(format("%-3s|", "длинное"), "длинное|");
  EXPECT_EQ(format("%.3s", "привет"), "при");
  std::string long_text(300, 'a');
  EXPECT_EQ(format("%.200s", long_text).size(), 200u);
  std::string cyr;
  for (int i = 0; i < 250; ++i) cyr += "я";
  EXPECT_EQ(format("%.200s", cyr).size(), 400u);  // 200 letters of two bytes, none cut
}

TEST(Format, QuoteEscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"run", "\"run\""},
      {"Печать", "\"Печать\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\nnl", "\"tab\\there\\nnl\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"\u200b", "\"\\u200b\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
  EXPECT_EQ(format("неизвестная команда %q", "-x"), "неизвестная команда \"-x\"");
}

TEST(Format, MissingOperandIsVisible) {
  EXPECT_EQ(format("%s и %s", "одно"), "одно и %!s(MISSING)");
}

TEST(Errorf, WrapKeepsCauseAndText) {
  Error cause("доступ запрещён");
  Error e = errorf("порт занят или недоступен: %w", cause);
  EXPECT_EQ(e.message(), "порт занят или недоступен: доступ запрещён");
  EXPECT_TRUE(e.is(cause));
  Error outer = errorf("не напечаталось: %w", e);
  EXPECT_TRUE(outer.is(cause));
  EXPECT_TRUE(outer.is(e));
  // %v gives the same text but no wrapping.
  Error flat = errorf("не напечаталось: %v", e);
  EXPECT_EQ(flat.message(), outer.message());
  EXPECT_FALSE(flat.is(cause));
}

}  // namespace
}  // namespace dv
