// The zip writer, read back by Python's zipfile.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/gzip.h"
#include "base/json.h"
#include "base/utf.h"
#include "base/zip.h"
#include "reader_check.h"
#include "self_process.h"

namespace dv {
namespace {

using testing::hexOf;

TEST(Zip, ReadBackByPythonsZipfile) {
  std::string big;
  // The largest product, 199999 * 7919, still fits a 32-bit int; a count above about 271000 would
  // overflow. The remainder gives byte values from 0 to 250.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 7919) % 251);
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"report and label",
       {{"report.json", "{\n \"a\": 1\n}"},
        {"label-этикетка 1.pdf", std::string("%PDF-1.4\n\x00\x01\xff", 12)}}},
      {"empty entry", {{"report.json", ""}}},
      {"binary, poorly compressible", {{"label-big.bin", big}}},
      {"no entries", {}},
  };
  // The odd second is deliberate for the date check below: zip stores seconds halved, so 7 becomes
  // 3 and reads back as 6.
  const LocalTime when{2026, 12, 31, 9, 5, 7, 3 * 3600};
  std::string dir = testing::tempDir("zip-python");
  for (const Case& c : cases) {
    auto zip = zipArchive(c.entries, when);
    ASSERT_TRUE(zip) << c.name;
    // The distance from the array's start is the case's index (a0.zip to a3.zip); it works only
    // while c is a reference into cases.
    auto path = pathFromUtf8(dir) / (std::string("a") + std::to_string(&c - cases) + ".zip");
    ASSERT_TRUE(writeFileAtomic(path, *zip));
    int status = -1;
    auto lines = testing::runReader("zip_check.py", {pathToUtf8(path)}, &status);
    ASSERT_EQ(status, 0) << c.name << (lines.empty() ? "" : lines[0]);
    // For "no entries" both sides are 0, so that case rests on the reader's exit status above.
    ASSERT_EQ(lines.size(), c.entries.size()) << c.name;
    for (size_t i = 0; i < lines.size(); ++i) {
      Json j = parseJson(lines[i]).value();
      EXPECT_EQ(j["name"], c.entries[i].name) << c.name;
      // Holds for the empty entry as well: it is not switched to the stored method.
      EXPECT_EQ(j["method"], 8) << c.name << ": Deflate";
      EXPECT_EQ(j["date"], Json::parse("[2026,12,31,9,5,6]")) << c.name << ": two-second steps";
      EXPECT_EQ(j["data"], hexOf(c.entries[i].data)) << c.name;
    }
  }
}

TEST(Zip, CompressesAndChecksums) {
  std::string text(100000, 'a');
  EXPECT_LT(deflateRaw(text).size(), 1000u);
  // The standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(crc32Of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32Of(""), 0u);
}

}  // namespace
}  // namespace dv
