// The library file on disk: placed, reused, repaired, shared by two processes.
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/files.h"
#include "base/gzip.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "render/pdfium_blob.h"
#include "render/pdfium_library.h"
#include "self_process.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

std::span<const unsigned char> bytesOf(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

class PdfiumFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (embeddedPdfiumSha256().empty()) GTEST_SKIP() << "this build carries no PDFium";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = testing::tempDir(std::string("pdfium-") + info->name());
    setEnv("LOCALAPPDATA", root_);
  }
  fs::path dir() const { return pathFromUtf8(root_) / "Dorvanelle"; }
  fs::path expected() const {
    return dir() /
           pathFromUtf8("pdfium-" + std::string(embeddedPdfiumSha256().substr(0, 16)) + ".dll");
  }
  fs::path stamp() const {
    return dir() /
           pathFromUtf8("pdfium-" + std::string(embeddedPdfiumSha256().substr(0, 16)) + ".checked");
  }
  std::string root_;
};

TEST_F(PdfiumFile, EmbeddedLibraryUnpacksToItsDigest) {
  ASSERT_FALSE(embeddedPdfiumGz().empty()) << "the digest is there but the data is not linked in";
  auto lib = unpackPDFium(embeddedPdfiumGz(), embeddedPdfiumSha256());
  ASSERT_TRUE(lib.has_value()) << lib.error().message();
  EXPECT_GT(lib->size(), 1000000u);
}

TEST_F(PdfiumFile, PlacedOnceThenReused) {
  auto path = pdfiumFile();
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, expected());
  EXPECT_EQ(*fileSHA256(*path), embeddedPdfiumSha256());
  // A good copy is kept as it is, and so are other copies beside it.
  ASSERT_TRUE(writeFileAtomic(dir() / "pdfium-0123456789abcdef.dll", "old"));
  auto before = fs::last_write_time(*path);
  auto again = pdfiumFile();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(fs::last_write_time(*again), before);
  EXPECT_TRUE(fileExists(dir() / "pdfium-0123456789abcdef.dll"));
}

TEST_F(PdfiumFile, DamagedCopyReplacedAndOthersRemoved) {
  ASSERT_TRUE(makeDirs(dir()));
  ASSERT_TRUE(writeFileAtomic(expected(), "not a library"));
  for (const char* other :
       {"pdfium-0123456789abcdef.dll", "PDFIUM-OLD.DLL", "pdfium-0123456789abcdef.checked"})
    ASSERT_TRUE(writeFileAtomic(dir() / other, "old"));
  ASSERT_TRUE(writeFileAtomic(dir() / "pdfium.txt", "kept"));
  ASSERT_TRUE(writeFileAtomic(dir() / "other.dll", "kept"));

  auto path = pdfiumFile();
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*fileSHA256(*path), embeddedPdfiumSha256());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir()))
    left.push_back(pathToUtf8(e.path().filename()));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"other.dll", pathToUtf8(stamp().filename()),
                                            pathToUtf8(expected().filename()), "pdfium.txt"}));
}

// A copy read in full once is known by its identity after that: it is not
// read again until it changes, and a changed copy, even of the same size,
// is read and replaced.
TEST_F(PdfiumFile, CheckedCopyIsKnownByItsIdentity) {
  ASSERT_TRUE(pdfiumFile());
  ASSERT_TRUE(fileExists(stamp()));
  PdfiumDigestReader saved = pdfiumDigestReader();
  int reads = 0;
  pdfiumDigestReader() = [&](const fs::path& p) {
    ++reads;
    return saved(p);
  };
  auto again = pdfiumFile();
  ASSERT_TRUE(again);
  EXPECT_EQ(reads, 0);

  // The same bytes written anew: read once, then known again.
  auto bytes = readFile(expected(), 64 << 20);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(writeFileAtomic(expected(), *bytes));
  ASSERT_TRUE(pdfiumFile());
  EXPECT_EQ(reads, 1);
  ASSERT_TRUE(pdfiumFile());
  EXPECT_EQ(reads, 1);

  // Other bytes of the same size: read, found wrong and replaced.
  std::string damaged = *bytes;
  damaged[damaged.size() / 2] ^= 1;
  ASSERT_TRUE(writeFileAtomic(expected(), damaged));
  auto replaced = pdfiumFile();
  pdfiumDigestReader() = saved;
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(*fileSHA256(expected()), embeddedPdfiumSha256());
  EXPECT_GE(reads, 2);

  // A stamp that names another file does not vouch for this one.
  ASSERT_TRUE(writeFileAtomic(
      stamp(), "sha256 " + std::string(embeddedPdfiumSha256()) + "\n1:2 3 4.5 6.7\n"));
  ASSERT_TRUE(writeFileAtomic(expected(), damaged));
  ASSERT_TRUE(pdfiumFile());
  EXPECT_EQ(*fileSHA256(expected()), embeddedPdfiumSha256());
}

TEST_F(PdfiumFile, FolderThatCannotBeMade) {
  // A file where the folder should be.
  ASSERT_TRUE(writeFileAtomic(dir(), "in the way"));
  auto path = pdfiumFile();
  EXPECT_FALSE(path.has_value());
}

// The fresh copy is read back: unreadable or different, it fails with the
// digest found, and the next PDF tries again.
TEST_F(PdfiumFile, FreshCopyThatDoesNotReadBack) {
  PdfiumDigestReader saved = pdfiumDigestReader();
  std::string wrong(64, 'e');
  struct Case {
    const char* what;
    PdfiumDigestReader reader;
    std::string want;
  } cases[] = {
      {"unreadable", [](const fs::path&) -> Result<std::string> { return fail(Error("отказано")); },
       "pdfium.dll записалась не так: sha256 не прочитана (отказано)"},
      {"other bytes", [&](const fs::path&) -> Result<std::string> { return wrong; },
       "pdfium.dll записалась не так: sha256 " + wrong},
  };
  for (const auto& c : cases) {
    pdfiumDigestReader() = c.reader;
    auto path = pdfiumFile();
    pdfiumDigestReader() = saved;
    ASSERT_FALSE(path.has_value()) << c.what;
    EXPECT_EQ(path.error().message(), c.want) << c.what;
  }
  auto again = pdfiumFile();
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(*again, expected());
}

TEST(PdfiumUnpack, Unpacking) {
  std::string lib = "pretend library";
  std::string gz = gzip(lib);
  EXPECT_EQ(*unpackPDFium(bytesOf(gz), sha256Hex(lib)), lib);

  auto wrong = unpackPDFium(bytesOf(gz), std::string(64, '0'));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), "вшитая pdfium.dll не та: sha256 " + sha256Hex(lib));

  auto bad = unpackPDFium(bytesOf(std::string("not gzip at all")), sha256Hex(lib));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("вшитая pdfium.dll не распаковалась: "))
      << bad.error().message();

  // Beyond 64 MiB nothing is read: the digest is that of the first 64 MiB.
  std::string big(64u * 1024 * 1024 + 10, 'x');
  auto capped = unpackPDFium(bytesOf(gzip(big)), sha256Hex(big.substr(0, 64u * 1024 * 1024)));
  ASSERT_TRUE(capped.has_value()) << capped.error().message();
  EXPECT_EQ(capped->size(), 64u * 1024 * 1024);
}

TEST(PdfiumUnpack, BuildWithoutLibrary) {
  for (auto [gz, sha] :
       {std::pair<std::string, std::string>{"", std::string(64, 'a')}, {gzip("x"), ""}}) {
    auto path = pdfiumFileFrom(bytesOf(gz), sha);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().message(), "в этой сборке нет pdfium.dll");
  }
}

// Run as a child by TwoProcessesAtOnce.
TEST(PdfiumFileChild, Prepare) {
  if (getEnv("DV_PDFIUM_CHILD").empty()) GTEST_SKIP() << "only as a child process";
  auto path = pdfiumFile();
  ASSERT_TRUE(path.has_value()) << path.error().message();
}

TEST_F(PdfiumFile, TwoProcessesAtOnce) {
  std::vector<testing::Child> children;
  for (int i = 0; i < 2; i++)
    children.push_back(testing::startSelf("PdfiumFileChild.Prepare",
                                          {"DV_PDFIUM_CHILD=1", "LOCALAPPDATA=" + root_}));
  for (auto& c : children) EXPECT_EQ(testing::waitChild(c), 0);
  EXPECT_EQ(*fileSHA256(expected()), embeddedPdfiumSha256());
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_TRUE(e.path() == expected() || e.path() == stamp())
        << "left behind: " << pathToUtf8(e.path());
}

}  // namespace
}  // namespace dv
