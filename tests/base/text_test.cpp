// UTF-8/UTF-16, environment, Base64/hex, time texts.
#include <gtest/gtest.h>

#include <regex>

#include "base/encoding.h"
#include "base/env.h"
#include "base/timefmt.h"
#include "base/utf.h"

namespace dv {
namespace {

TEST(Utf, RoundTripsAndRepairs) {
  std::string s = "Пользователь Ёлкин 😀 a";
  EXPECT_EQ(fromUtf16(toUtf16(s)), s);
  EXPECT_EQ(narrow(widen(s)), s);
  EXPECT_EQ(toUtf16("😀").size(), 2u);  // a surrogate pair
  // Code points are counted, not bytes or UTF-16 units: 12 + 5 letters, the emoji as one, the
  // final "a" and 3 spaces make 22.
  EXPECT_EQ(utf8Length(s), 22u);
  EXPECT_EQ(fromUtf16(u"\xD800x"), "\xEF\xBF\xBDx");  // unpaired surrogate
  EXPECT_EQ(narrow(widen("a\xff")), "a\xEF\xBF\xBD");
  EXPECT_FALSE(validUtf8("a\xff"));
  EXPECT_FALSE(validUtf8("\xC0\x80"));  // overlong
  EXPECT_TRUE(validUtf8(s));
  // The limit is in characters: two Cyrillic letters are kept, which take four bytes.
  EXPECT_EQ(utf8Prefix("жук", 2), "жу");
}

TEST(Utf, CyrillicPathsAndEnvironment) {
  auto p = pathFromUtf8("Папка/файл.pdf");
  EXPECT_EQ(pathToUtf8(p.filename()), "файл.pdf");
  setEnv("DV_TEST_VAR", "C:\\Users\\Ёлкин\\AppData");
  EXPECT_EQ(getEnv("DV_TEST_VAR"), "C:\\Users\\Ёлкин\\AppData");
  EXPECT_TRUE(hasEnv("DV_TEST_VAR"));
  unsetEnv("DV_TEST_VAR");
  EXPECT_EQ(getEnv("DV_TEST_VAR"), "");
}

// File names compared as Windows does; a folded text keeps every position.
TEST(Utf, FileNameCaseIsSetAsideAndKeepsPositions) {
  const std::pair<std::string, std::string> cases[] = {
      {"Backup.zip", "BACKUP.ZIP"},
      {"Отчёт.xlsx", "ОТЧЁТ.XLSX"},
      {"c:\\users\\Ёлкин", "C:\\USERS\\ЁЛКИН"},
      {"ÿß", "ÿß"},                  // no simple single-letter upper case: kept
      {"a\xff\303b", "A\xff\303B"},  // bytes that are no UTF-8 (0xFF, a lone 0xC3) stay
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(foldNameCase(in), want) << in;
    // Equal length in bytes lets an offset found in the folded text be used in the original.
    EXPECT_EQ(foldNameCase(in).size(), in.size()) << in;
  }
}

TEST(Encoding, Base64AndHex) {
  // Inputs of one, two and three bytes give two, one and no padding signs; the last case reaches
  // "/", the final letter of the alphabet.
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\x1b!?", "GyE/"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.plain), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded), c.plain);
  }
  // What servers' standard decoders accept: wrapped lines, unused bits set.
  struct Lenient {
    std::string encoded, plain;
  } lenient[] = {
      {"Zm9v\n", "foo"},      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {"Z\nm\r9\rv", "foo"},  {"\r\n", ""},
      {"Zh==", "f"},          {"Zm9=", "fo"},
      {"Zm9vYg\n==", "foob"},
  };
  // In "Zh==" the letters stand for 011001 and 100001: the first eight bits are "f", and the
  // remaining 0001 is dropped, where "Zg==" would have 0000.
  for (const auto& c : lenient) EXPECT_EQ(base64Decode(c.encoded), c.plain) << c.encoded;
  // Leniency ends here: only CR and LF are skipped, not spaces, tabs or form feeds. Padding must
  // be complete and close the text, so "Zg==Zg==" fails, and so does a lone "=" after a full
  // group.
  for (const char* bad :
       {"Zg=", "Zg", "Z===", "Zm 9", "Zm9-", "=Zg=", "Zm9v\t", "Zg==Zg==", "Zm9v\n=", "Zm9v\f"})
    EXPECT_FALSE(base64Decode(bad)) << bad;
  EXPECT_EQ(hexLower(std::string_view("\x00\xff", 2)), "00ff");
  EXPECT_EQ(hexDecode("00fF"), std::string("\x00\xff", 2));
  // An odd number of digits is refused, not padded.
  EXPECT_FALSE(hexDecode("abc"));
  EXPECT_FALSE(hexDecode("zz"));
}

TEST(Time, Rfc3339HasSecondsAndNumericOffset) {
  std::string now = rfc3339Now();
  // The pattern has no fraction and no "Z": an offset of zero must be written in digits too.
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << now;
  SystemTime t;
  ASSERT_TRUE(parseRfc3339(now, t));
  // The text comes back unchanged because it carries whole seconds, so parsing and formatting lose
  // nothing.
  EXPECT_EQ(rfc3339(t), now);
  EXPECT_TRUE(std::regex_match(logStamp(t), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")));
}

TEST(Time, ParsesZonesAndRejectsJunk) {
  SystemTime a, b;
  ASSERT_TRUE(parseRfc3339("2026-12-24T09:05:00+03:00", a));
  ASSERT_TRUE(parseRfc3339("2026-12-24T06:05:00.250Z", b));
  // 09:05 at +03:00 is 06:05 UTC, so the two moments differ only by the fraction .250.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count(), 250);
  // In turn: empty, no time, no offset, month 13, an offset without its colon, and text after the
  // end.
  for (const char* bad : {"", "2026-12-24", "2026-12-24T09:05:00", "2026-13-01T00:00:00Z",
                          "2026-12-24T09:05:00+0300", "2026-12-24T09:05:00Zjunk"})
    EXPECT_FALSE(parseRfc3339(bad, a)) << bad;
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  // 30 * 365 days and 7 leap days reach 2000-01-01 at 10957; January's 31 and February's 29 make
  // 11017, so 2000 must count as a leap year.
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
}

}  // namespace
}  // namespace dv
