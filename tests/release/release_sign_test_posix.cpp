// The makers' tool end to end: a new key pair, its public key in the build
// setting's form, and a manifest the agent's check accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "base/files.h"
#include "base/sha256.h"
#include "release/manifest.h"
#include "self_process.h"

namespace dv::release {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

// Standard error is kept only when asked for; `output` sends standard output
// to that file instead (standard error is kept then).
ToolRun tool(const std::string& args, bool errors = false, const std::string& output = "") {
  // libgcrypt keeps its random pool to the end of the process: under the
  // sanitizers that reads as a leak of the tool, which it is not.
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(DORVANELLE_BINARY_DIR) +
                    "/release-sign " + args +
                    (!output.empty() ? " 2>&1 >" + output
                     : errors        ? " 2>&1"
                                     : " 2>/dev/null");
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

TEST(ReleaseSign, KeyPairPublicKeyAndASignedManifest) {
  std::string dir = testing::tempDir("release-sign");
  std::string key = dir + "/release.key";
  ToolRun made = tool("keygen " + key);
  ASSERT_EQ(made.status, 0);
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto pub = ParsePublicKey(made.out);
  ASSERT_TRUE(pub) << made.out;
  EXPECT_EQ(made.out.size(), 45u);  // 44 characters and a line feed
  EXPECT_EQ(tool("pubkey " + key).out, made.out);
  // A second keygen never overwrites the private key.
  EXPECT_NE(tool("keygen " + key).status, 0);

  std::string program = dir + "/Dorvanelle.exe";
  ASSERT_TRUE(writeFileAtomic(program, std::string(3000, 'p')));
  ToolRun signedRun = tool("sign " + key + " " + program + " 0.9.0 /files/agent-0.9.0.exe");
  ASSERT_EQ(signedRun.status, 0);
  auto m = parseManifest(signedRun.out);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Platform, "windows-amd64");
  EXPECT_EQ(m->Version, "0.9.0");
  EXPECT_EQ(m->URL, "/files/agent-0.9.0.exe");
  EXPECT_EQ(m->Size, 3000);
  EXPECT_EQ(m->SHA256, fileSHA256(program).value());
  EXPECT_TRUE(Check(*pub, "windows-amd64", "0.8.0", *m));
  auto other = ParsePublicKey("V1/h2GF51z+L/roPItI6FTcTTvdJoMPep5fJs4torMY=");
  EXPECT_FALSE(Check(*other, "windows-amd64", "0.8.0", *m));
}

// What the makers may sign: a version the build takes and an address agents
// can download from; anything else is refused before a manifest is made.
TEST(ReleaseSign, RefusesVersionsAndAddressesAgentsCouldNotUse) {
  std::string dir = testing::tempDir("release-sign-check");
  std::string key = dir + "/release.key";
  ASSERT_EQ(tool("keygen " + key).status, 0);
  std::string program = dir + "/Dorvanelle.exe";
  ASSERT_TRUE(writeFileAtomic(program, "program"));
  struct Case {
    std::string version, url;
    bool ok;
  };
  const Case cases[] = {
      {"0.9.0", "/files/a.exe", true},
      {"1.0.0-rc.1", "https://cdn.example/Dorvanelle.exe", true},
      {"65535.0.0.1", "http://127.0.0.1:8080/a.exe", true},
      {"2", "/a", true},
      {"v0.9.0", "/files/a.exe", false},
      {"0.9.x", "/files/a.exe", false},
      {"0.9.0+abc", "/files/a.exe", false},
      {"0.09.0", "/files/a.exe", false},
      {"0.9.0-", "/files/a.exe", false},
      {"1.2.3.4.5", "/files/a.exe", false},
      {"65536.0", "/files/a.exe", false},
      {"0..9", "/files/a.exe", false},
      {"0.9.0\"", "/files/a.exe", false},
      {"0.9.0", "files/a.exe", false},
      {"0.9.0", "ftp://host/a.exe", false},
      {"0.9.0", "file:///c:/a.exe", false},
      {"0.9.0", "https://", false},
      {"0.9.0", "/files/a b.exe", false},
  };
  for (const auto& c : cases) {
    std::string args = "'" + c.version + "' '" + c.url + "'";
    EXPECT_EQ(tool("check " + args).status == 0, c.ok) << args;
    ToolRun signedRun = tool("sign " + key + " " + program + " " + args);
    EXPECT_EQ(signedRun.status == 0, c.ok) << args;
    EXPECT_EQ(!signedRun.out.empty(), c.ok) << args;
  }
}

// The refusal says what is wrong, in the makers' words.
TEST(ReleaseSign, RefusalNamesWhatIsWrong) {
  ToolRun r = tool("check 0.9.x /a", true);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.find("release-sign: версия \"0.9.x\" не годится: нужны числа через точку"), 0u)
      << r.out;
  r = tool("check 0.9.0 files/a.exe", true);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.find("release-sign: адрес \"files/a.exe\" не годится: нужен адрес http:// или "
                       "https:// или путь на сервере помощника"),
            0u)
      << r.out;
}

// A full disk, an empty program or a platform no agent takes: the tool fails
// and says why, and nothing looks like a manifest.
TEST(ReleaseSign, FailsOnAFailedWriteAndOnWhatAgentsRefuse) {
  std::string dir = testing::tempDir("release-sign-refuse");
  std::string key = dir + "/release.key";
  ASSERT_EQ(tool("keygen " + key).status, 0);
  std::string program = dir + "/Dorvanelle.exe", empty = dir + "/empty.exe";
  ASSERT_TRUE(writeFileAtomic(program, "program"));
  ASSERT_TRUE(writeFileAtomic(empty, ""));
  struct Case {
    std::string args, output, says;
  };
  const Case cases[] = {
      {"sign " + key + " " + program + " 0.9.0 /a", "/dev/full", "вывод не записан: "},
      {"pubkey " + key, "/dev/full", "вывод не записан: "},
      {"keygen " + dir + "/second.key", "/dev/full", "вывод не записан: "},
      {"sign " + key + " " + empty + " 0.9.0 /a", "", "файл программы пуст: " + empty},
      {"sign " + key + " " + program + " 0.9.0 /a windows-arm64", "",
       "платформа \"windows-arm64\" не годится: помощник принимает обновления только для "
       "windows-amd64"},
      {"sign " + key + " " + program + " 0.9.0 /a Windows-AMD64", "",
       "платформа \"Windows-AMD64\""},
      {"sign " + key + " " + program + " 0.9.0 /a ''", "", "платформа \"\""},
  };
  for (const auto& c : cases) {
    ToolRun r = c.output.empty() ? tool(c.args, true) : tool(c.args, false, c.output);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.out.find("release-sign: " + c.says), 0u) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out.find('{'), std::string::npos) << c.args;
  }
  // The platform agents do take may be named.
  ToolRun named = tool("sign " + key + " " + program + " 0.9.0 /a windows-amd64");
  EXPECT_EQ(named.status, 0);
  EXPECT_TRUE(parseManifest(named.out));
}

}  // namespace
}  // namespace dv::release
