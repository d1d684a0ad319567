#include "base/files.h"

#include <gtest/gtest.h>

#include "base/gzip.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "self_process.h"

namespace dv {
namespace {

TEST(Files, WriteFileAtomicReplacesWholeAndCreatesFolders) {
  fs::path dir = pathFromUtf8(testing::tempDir("atomic")) / pathFromUtf8("Папка Ёлкина") / "sub";
  fs::path file = dir / pathFromUtf8("файл.json");
  ASSERT_TRUE(writeFileAtomic(file, "first", 0600));
  ASSERT_TRUE(writeFileAtomic(file, "second"));
  EXPECT_EQ(readFile(file).value(), "second");
  fs::path tmp = file;
  tmp += ".tmp";
  EXPECT_FALSE(fileExists(tmp));
  // A .tmp left by a crash is truncated and reused.
  ASSERT_TRUE(writeFileAtomic(tmp, "stale stale stale"));
  ASSERT_TRUE(writeFileAtomic(file, "third"));
  EXPECT_EQ(readFile(file).value(), "third");
}

TEST(Files, ErrorsAreValues) {
  fs::path dir = pathFromUtf8(testing::tempDir("errors"));
  auto r = readFile(dir / "absent");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("absent"), std::string::npos);
  ASSERT_TRUE(writeFileAtomic(dir / "big", std::string(100, 'x')));
  auto limited = readFile(dir / "big", 99);
  ASSERT_FALSE(limited);
  EXPECT_TRUE(limited.error().is(errTooLarge));
  // A file where a folder must be: the write fails and says so.
  ASSERT_TRUE(writeFileAtomic(dir / "plain", "x"));
  EXPECT_FALSE(writeFileAtomic(dir / "plain" / "inner.json", "y"));
}

// A file keeps its identity while nobody writes it; the same bytes written
// anew, or a copy renamed over it, give another.
TEST(Files, IdentityChangesWithEveryRewrite) {
  fs::path dir = pathFromUtf8(testing::tempDir("identity"));
  fs::path f = dir / pathFromUtf8("библиотека.dll");
  ASSERT_TRUE(writeFileAtomic(f, "bytes"));
  auto first = fileIdentity(f);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(fileIdentity(f).value(), *first);
  ASSERT_TRUE(readFile(f));
  EXPECT_EQ(fileIdentity(f).value(), *first);
  ASSERT_TRUE(writeFileAtomic(f, "bytes"));
  EXPECT_NE(fileIdentity(f).value(), *first);
  EXPECT_FALSE(fileIdentity(dir / "absent"));
  EXPECT_FALSE(fileIdentity(dir));
}

TEST(Files, AppendAddsAtTheEnd) {
  fs::path file = pathFromUtf8(testing::tempDir("append")) / "log.txt";
  for (const char* line : {"a\n", "b\n"}) {
    auto f = File::open(file, File::Mode::Append);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write(line));
    ASSERT_TRUE(f->sync());
  }
  EXPECT_EQ(readFile(file).value(), "a\nb\n");
}

TEST(Digest, Sha256AndGzip) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::path file = pathFromUtf8(testing::tempDir("digest")) / "abc";
  ASSERT_TRUE(writeFileAtomic(file, "abc"));
  EXPECT_EQ(fileSHA256(file).value(), sha256Hex("abc"));
  EXPECT_FALSE(fileSHA256(file.parent_path() / "none"));

  std::string data(200000, 'z');
  std::string packed = gzip(data);
  EXPECT_LT(packed.size(), 2000u);
  EXPECT_EQ(gunzip(packed, 1 << 20).value(), data);
  EXPECT_EQ(gunzip(packed, 1000).value().size(), 1000u);  // the cap stops the reading
  EXPECT_FALSE(gunzip("not gzip at all", 100));
  EXPECT_FALSE(gunzip(packed.substr(0, packed.size() / 2), 1 << 20));  // truncated
}

}  // namespace
}  // namespace dv
