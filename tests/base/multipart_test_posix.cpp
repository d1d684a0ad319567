// The multipart writer, read back by the fake server's strict parser.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "base/multipart.h"
#include "base/utf.h"
#include "reader_check.h"
#include "self_process.h"

namespace dv {
namespace {

using testing::hexOf;

// Each call writes a file of its own (b1, b2, and so on), so a failing case leaves its body on
// disk beside the others. Output lines that are not JSON are dropped here; callers notice the loss
// by comparing the number of parts.
std::vector<Json> readBack(const MultipartBody& m, int* status = nullptr) {
  static int n = 0;
  auto path = pathFromUtf8(testing::tempDir("multipart-python")) / ("b" + std::to_string(++n));
  EXPECT_TRUE(writeFileAtomic(path, m.body));
  std::vector<Json> out;
  for (const auto& line :
       testing::runReader("multipart_check.py", {pathToUtf8(path), m.contentType}, status))
    if (auto j = parseJson(line)) out.push_back(*j);
  return out;
}

TEST(Multipart, ReadBackByTheServersParser) {
  // The length is given because the first byte is NUL: taken as a plain C string this would be
  // empty. The bytes after it, a line break and two dashes, look like the start of a boundary
  // line.
  std::string binary("\x00\r\n--\r\n\xff", 8);
  struct Case {
    const char* name;
    std::vector<FormPart> parts;
    std::vector<std::string> fileNames;  // as the reader decodes them
  } cases[] = {
      {"report only",
       {{"report", "report.json", "application/json", R"({"a":"б"})"}},
       {"report.json"}},
      {"report and a file",
       {{"report", "report.json", "application/json", "{}"},
        {"file", "этикетка 1.pdf", "application/octet-stream", binary}},
       {"report.json", "этикетка 1.pdf"}},
      {"quotes and line breaks stay inside the name",
       {{"file", "a\"b\r\nContent-Type: text/html.txt", "application/octet-stream", "x"}},
       {"a%22b%0D%0AContent-Type: text/html.txt"}},
      {"empty data", {{"file", "label", "application/octet-stream", ""}}, {"label"}},
  };
  for (const Case& c : cases) {
    auto m = multipartBody(c.parts);
    ASSERT_TRUE(m) << c.name;
    EXPECT_TRUE(m->contentType.starts_with("multipart/form-data; boundary=")) << c.name;
    // runReader sets the status only when the process ran, so a reader that never started leaves
    // -1 and cannot pass for success.
    int status = -1;
    auto parts = readBack(*m, &status);
    ASSERT_EQ(status, 0) << c.name;
    // Must stop the case on a mismatch: the loop below indexes c.parts and c.fileNames by the
    // reader's count.
    ASSERT_EQ(parts.size(), c.parts.size()) << c.name;
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i]["name"], c.parts[i].name) << c.name;
      // The expected name is listed apart from the part's own because a quote arrives as %22 and
      // CR LF as %0D%0A. Left raw, they would end the name and begin a header of their own.
      EXPECT_EQ(parts[i]["filename"], c.fileNames[i]) << c.name;
      EXPECT_EQ(parts[i]["type"], c.parts[i].contentType) << c.name;
      EXPECT_EQ(parts[i]["data"], hexOf(c.parts[i].data)) << c.name;
    }
  }
}

TEST(Multipart, BoundaryNeverInsideTheData) {
  // The data holds "--XYZ" in the middle of a line, and even that is refused. "a--XYb" below
  // differs by one letter and is accepted.
  auto m = multipartBodyWith({{"file", "f", "application/octet-stream", "a--XYZb"}}, "XYZ");
  ASSERT_FALSE(m);
  auto ok = multipartBodyWith({{"file", "f", "application/octet-stream", "a--XYb"}}, "XYZ");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body,
            "--XYZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\na--XYb\r\n--XYZ--\r\n");
  // Two random boundaries differ.
  auto a = multipartBody({}), b = multipartBody({});
  EXPECT_NE(a->contentType, b->contentType);
}

}  // namespace
}  // namespace dv
