// runPS against the tests' stand-in powershell.exe: a real child process.
#include <gtest/gtest.h>

#include <chrono>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "core/install.h"
#include "self_process.h"

namespace dv {
namespace {

std::string winPath(std::string unix) {
  for (char& c : unix)
    if (c == '/') c = '\\';
  return "Z:" + unix;
}

const std::string kStandIn = winPath(DORVANELLE_BINARY_DIR "/tests/fake-powershell/powershell.exe");

class RunPS : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::tempDir(std::string("runps-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    record = pathFromUtf8(dir) / "calls.txt";
    setEnv("FAKE_PS_LOG", pathToUtf8(record));
  }
  void TearDown() override {
    for (const char* v :
         {"FAKE_PS_LOG", "FAKE_PS_OUT", "FAKE_PS_ERR", "FAKE_PS_EXIT", "FAKE_PS_HANG"})
      unsetEnv(v);
  }
  std::string dir;
  std::filesystem::path record;
};

TEST_F(RunPS, BothStreamsCollectedAndTheScriptPassedEncoded) {
  setEnv("FAKE_PS_OUT", "created Desktop\r\n\r\n");
  setEnv("FAKE_PS_ERR", "  created\tSendTo\r\n");
  const std::string script = shortcutScript("C:\\Users\\О'Нил ‘x’\\Dorvanelle.exe");
  PSResult r = runPSWith(kStandIn, script, std::chrono::seconds(30));
  EXPECT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(r.output, "created Desktop created SendTo");
  EXPECT_EQ(readFile(record).value_or(""),
            "-NoProfile\n-NonInteractive\n-ExecutionPolicy\nBypass\n-EncodedCommand\n" +
                encodePS(script) + "\n--- script\n" + script + "--- end\n");
}

TEST_F(RunPS, NonZeroExitIsAnErrorWithTheOutputKept) {
  setEnv("FAKE_PS_ERR", "Exception calling \"Save\"\r\n");
  setEnv("FAKE_PS_EXIT", "1");
  PSResult r = runPSWith(kStandIn, "x", std::chrono::seconds(30));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.output, "Exception calling \"Save\"");
}

TEST_F(RunPS, AHangingProgramIsEndedAtTheLimit) {
  setEnv("FAKE_PS_HANG", "1");
  auto start = std::chrono::steady_clock::now();
  PSResult r = runPSWith(kStandIn, "x", std::chrono::milliseconds(500));
  EXPECT_TRUE(r.error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(RunPS, NoPowerShellAtAll) {
  PSResult r = runPSWith(winPath(dir) + "\\powershell.exe", "x", std::chrono::seconds(30));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace dv
