/*
 * Tests how the agent's settings file is read and written, using real files. SetUp points AppData
 * at a folder named after the running test and clears FERROWICK_SERVER, so configPath() leads to a
 * file of the test's own. A test then puts text there or calls save(), and looks at the result
 * through loadConfig() or at the exact bytes on disk.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "build_settings.h"
#include "core/paths.h"
#include "self_process.h"

namespace dv {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnv("AppData",
           testing::tempDir(
               "config-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())));
    // A value left in the developer's environment would override the server in every file written
    // here.
    unsetEnv("FERROWICK_SERVER");
  }
  void TearDown() override { unsetEnv("FERROWICK_SERVER"); }
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  void writeConfig(std::string_view text) { ASSERT_TRUE(writeFileAtomic(configPath(), text)); }
};

TEST_F(ConfigTest, DefaultsForMissingEmptyTruncatedOrForeignFiles) {
  // The cut-off text already holds a token, yet nothing of it may be taken. The last two are valid
  // JSON but not objects.
  for (const char* text : {"", "{\"token\": \"abc\"", "<html>502</html>", "[1,2]", "null"}) {
    writeConfig(text);
    Config c = loadConfig();
    EXPECT_EQ(c.Server, build::kServer) << text;
    EXPECT_EQ(c.Token, "") << text;
    EXPECT_EQ(c.Baud, 9600) << text;
    // Network unset is a state apart from an empty list; save() writes it as null.
    EXPECT_FALSE(c.Network) << text;
  }
  std::filesystem::remove(configPath());
  EXPECT_EQ(loadConfig().Baud, 9600);
}

TEST_F(ConfigTest, ReadsKeysInAnyLetterCaseAndKeepsBaudZero) {
  writeConfig(R"({"Token":"t1","DEVICE":"d1","baud":0,"network":["10.0.0.7:515"],"unknown":1,
                  "settings":{"tcp:a":{"w":58,"h":40,"gap":2}},"backup_dir":"D:\\Копии"})");
  Config c = loadConfig();
  EXPECT_EQ(c.token(), "t1");
  EXPECT_EQ(c.device(), "d1");
  // Zero is a value in its own right and must not turn into the default 9600.
  EXPECT_EQ(c.Baud, 0);
  ASSERT_TRUE(c.Network);
  EXPECT_EQ(*c.Network, std::vector<std::string>{"10.0.0.7:515"});
  EXPECT_EQ(c.Settings.at("tcp:a"), (LabelSize{58, 40, 2}));
  EXPECT_EQ(c.BackupDir, "D:\\Копии");
}

TEST_F(ConfigTest, ServerFromEnvironmentWithoutTrailingSlashes) {
  writeConfig(R"({"server":"https://file.example/api/"})");
  EXPECT_EQ(loadConfig().Server, "https://file.example/api");
  setEnv("FERROWICK_SERVER", "http://127.0.0.1:8080//");
  EXPECT_EQ(loadConfig().Server, "http://127.0.0.1:8080");
  // An empty variable counts as none, so the file's server is used again.
  setEnv("FERROWICK_SERVER", "");
  EXPECT_EQ(loadConfig().Server, "https://file.example/api");
}

TEST_F(ConfigTest, SaveWritesTheExactFile) {
  Config c = loadConfig();
  c.Server = "https://x.example";
  c.setAuth("tok", "dev");
  ASSERT_TRUE(c.save());
  // Settings and the backup folder are unset here, and their keys are left out altogether, while
  // the unset network is written as null.
  EXPECT_EQ(
      readFile(configPath()).value(),
      "{\n  \"server\": \"https://x.example\",\n  \"token\": \"tok\",\n  \"device\": \"dev\",\n"
      "  \"network\": null,\n  \"baud\": 9600\n}");
  c.Network = std::vector<std::string>{"192.168.1.50", "10.0.0.7:515"};
  // Put in before "tcp:A" on purpose: the file lists the keys sorted. Whole sizes are written
  // without a decimal point, 40.5 with one.
  c.Settings["usb:B"] = {100, 150, 3};
  c.Settings["tcp:A"] = {58, 40.5, 2};
  c.BackupDir = "C:\\Копии";
  c.Baud = 0;
  ASSERT_TRUE(c.save());
  EXPECT_EQ(
      readFile(configPath()).value(),
      "{\n  \"server\": \"https://x.example\",\n  \"token\": \"tok\",\n  \"device\": \"dev\",\n"
      "  \"network\": [\n    \"192.168.1.50\",\n    \"10.0.0.7:515\"\n  ],\n  \"baud\": 0,\n"
      "  \"settings\": {\n    \"tcp:A\": {\n      \"w\": 58,\n      \"h\": 40.5,\n      \"gap\": "
      "2\n"
      "    },\n    \"usb:B\": {\n      \"w\": 100,\n      \"h\": 150,\n      \"gap\": 3\n    }\n  "
      "},\n"
      "  \"backup_dir\": \"C:\\\\Копии\"\n}");
  Config back = loadConfig();
  EXPECT_EQ(back.Network, c.Network);
  EXPECT_EQ(back.Settings, c.Settings);
  EXPECT_EQ(back.Baud, 0);
  EXPECT_EQ(back.BackupDir, c.BackupDir);
}

TEST_F(ConfigTest, SaveReportsAnUnwritableFolder) {
  std::string base = getEnv("AppData");
  // A plain file takes the settings folder's name, so the folder cannot be made. Loading still
  // gives a Config, and save() reports the failure in its result.
  ASSERT_TRUE(writeFileAtomic(pathFromUtf8(base) / "Dorvanelle", "a file, not a folder"));
  Config c = loadConfig();
  EXPECT_FALSE(c.save());
}

}  // namespace
}  // namespace dv
