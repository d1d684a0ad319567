#include "core/install.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf.h"
#include "core/install_system.h"
#include "core/journal.h"
#include "core/log.h"
#include "core/paths.h"
#include "self_process.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

TEST(AutostartValue, QuotedPathThenTheBackgroundWord) {
  EXPECT_EQ(autostartValue("C:\\Users\\Анна О'Нил\\Dorvanelle.exe"),
            "\"C:\\Users\\Анна О'Нил\\Dorvanelle.exe\" background");
}

// Folders of one test: AppData and LOCALAPPDATA of its own, the log watched.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pathFromUtf8(testing::tempDir(
        std::string("install-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(root / "Roaming");
    fs::create_directories(root / "Local");
    setEnv("AppData", pathToUtf8(root / "Roaming"));
    setEnv("LOCALAPPDATA", pathToUtf8(root / "Local"));
    unsetEnv("FERROWICK_NO_SHORTCUTS");
    setLogHookForTesting([this](const std::string& line) {
      std::lock_guard lock(mu);
      log += line + "\n";
    });
  }
  void TearDown() override {
    setLogHookForTesting(nullptr);
    unsetEnv("FERROWICK_NO_SHORTCUTS");
  }
  std::string logged() {
    std::lock_guard lock(mu);
    return log;
  }
  static void put(const fs::path& p, std::string_view text) {
    ASSERT_TRUE(writeFileAtomic(p, text));
  }
  static std::string get(const fs::path& p) { return readFile(p).value_or("<absent>"); }

  fs::path root;
  std::mutex mu;
  std::string log;
};

TEST_F(InstallTest, MigrationCopiesPresentFilesOnceAndConfigLast) {
  fs::path from = oldAppDir(), to = appDir();
  put(from / "config.json", R"({"token":"old-token"})");
  put(from / "printed.log", "job-1\njob-2\n");
  EXPECT_TRUE(migrateFrom(from, to));
  EXPECT_EQ(get(to / "config.json"), R"({"token":"old-token"})");
  EXPECT_EQ(get(to / "printed.log"), "job-1\njob-2\n");
  EXPECT_FALSE(fileExists(to / "flip.json"));
  EXPECT_NE(logged().find("привязка и журнал печати перенесены из " + pathToUtf8(from)),
            std::string::npos);
  EXPECT_FALSE(fileExists(to / "config.json.tmp"));

  // The new folder is in use now: a newer legacy folder changes nothing.
  put(from / "config.json", R"({"token":"newer"})");
  put(from / "printed.log", "job-3\n");
  EXPECT_FALSE(migrateFrom(from, to));
  EXPECT_EQ(get(to / "config.json"), R"({"token":"old-token"})");
  EXPECT_EQ(get(to / "printed.log"), "job-1\njob-2\n");
  // The legacy folder is left as it was.
  EXPECT_EQ(get(from / "printed.log"), "job-3\n");
}

TEST_F(InstallTest, MigrationRedoneAfterAHalfDoneOneAndNothingWithoutLegacyConfig) {
  fs::path from = oldAppDir(), to = appDir();
  put(from / "printed.log", "job-1\n");
  EXPECT_FALSE(migrateFrom(from, to));  // no legacy config.json: nothing to take over
  EXPECT_FALSE(fileExists(to / "printed.log"));

  put(from / "config.json", "this is not JSON");
  put(from / "flip.json", R"({"tcp:a":true})");
  put(to / "printed.log", "half\n");  // an earlier run stopped before config.json
  migrateSettings();
  EXPECT_EQ(get(to / "printed.log"), "job-1\nhalf\n");
  EXPECT_EQ(get(to / "flip.json"), R"({"tcp:a":true})");
  // Taken over as it is: the agent starts with defaults and is paired again.
  EXPECT_EQ(get(to / "config.json"), "this is not JSON");
}

// The new agent printed before it was paired: a legacy journal beside it is
// merged in, so neither agent's jobs can print again; done twice, nothing doubles.
TEST_F(InstallTest, MigrationMergesTheJournalIntoTheNewOne) {
  fs::path from = oldAppDir(), to = appDir();
  put(from / "config.json", R"({"token":"old-token"})");
  put(from / "printed.log", "old-1 2026-01-01T10:00:00+03:00\nold-2 2026-01-02T10:00:00+03:00\n");
  put(to / "printed.log", "new-1 2026-02-01T10:00:00+03:00\nold-2 2026-01-02T10:00:00+03:00");
  const std::string merged =
      "old-1 2026-01-01T10:00:00+03:00\nold-2 2026-01-02T10:00:00+03:00\n"
      "new-1 2026-02-01T10:00:00+03:00\n";
  EXPECT_TRUE(migrateFrom(from, to));
  EXPECT_EQ(get(to / "printed.log"), merged);
  fs::remove(to / "config.json");  // as after a migration that stopped before its last copy
  EXPECT_TRUE(migrateFrom(from, to));
  EXPECT_EQ(get(to / "printed.log"), merged);
  EXPECT_TRUE(journalHas("new-1"));
  EXPECT_TRUE(journalHas("old-1"));
}

TEST_F(InstallTest, MigrationErrorsAreLoggedAndRetried) {
  fs::path from = oldAppDir(), to = appDir();
  put(from / "config.json", R"({"token":"t"})");
  put(root / "Roaming" / "Dorvanelle", "a file where the folder should be");
  EXPECT_FALSE(migrateFrom(from, to));
  EXPECT_NE(logged().find("папка настроек не создана: "), std::string::npos);

  fs::remove(root / "Roaming" / "Dorvanelle");
  put(from / "printed.log", "job\n");
  fs::create_directories(to / "printed.log");  // a folder in the way of one copy
  EXPECT_FALSE(migrateFrom(from, to));
  EXPECT_NE(logged().find("перенос printed.log из " + pathToUtf8(from) + ": "), std::string::npos);
  EXPECT_FALSE(fileExists(to / "config.json"));

  fs::remove(to / "printed.log");  // the next start tries again
  EXPECT_TRUE(migrateFrom(from, to));
  EXPECT_EQ(get(to / "printed.log"), "job\n");
}

TEST_F(InstallTest, CopyFileReplacesWholeAndReportsAMissingSource) {
  put(root / "a", "new contents");
  put(root / "b", "old contents, longer");
  ASSERT_TRUE(copyFile(root / "a", root / "b"));
  EXPECT_EQ(get(root / "b"), "new contents");
  EXPECT_FALSE(copyFile(root / "missing", root / "b"));
  EXPECT_EQ(get(root / "b"), "new contents");
}

// A stand-in for the shell's side that records the programs it was asked about.
struct FakeShell {
  ShortcutResult answer;
  std::vector<std::string> asked;
  ShortcutAction action() {
    return [this](const std::string& exe) {
      asked.push_back(exe);
      return answer;
    };
  }
};

TEST_F(InstallTest, ShortcutsOnceWithMarkerAndRetriedAfterAFailure) {
  FakeShell shell;
  ensureShortcuts(shell.action());
  EXPECT_TRUE(shell.asked.empty());  // no installed program: a copy from elsewhere makes none

  put(installedProgram(), "MZ");
  std::string exe = pathToUtf8(installedProgram());
  shell.answer = {"created Desktop", Error("ярлык не сохранён: доступ запрещён")};
  ensureShortcuts(shell.action());
  ASSERT_EQ(shell.asked.size(), 1u);
  EXPECT_EQ(shell.asked[0], exe);
  EXPECT_NE(logged().find("ярлыки печати перетаскиванием не поставлены: ярлык не сохранён: доступ "
                          "запрещён created Desktop"),
            std::string::npos);
  EXPECT_FALSE(fileExists(shortcutsMarker()));

  shell.answer = {"exists Desktop created SendTo", std::nullopt};
  ensureShortcuts(shell.action());
  EXPECT_NE(logged().find("ярлыки печати перетаскиванием: exists Desktop created SendTo"),
            std::string::npos);
  auto marker = parseJson(get(shortcutsMarker()));
  ASSERT_TRUE(marker);
  std::vector<std::string> keys;
  for (auto& [k, v] : marker->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "exe", "ps"}));
  EXPECT_EQ((*marker)["exe"], exe);
  EXPECT_EQ((*marker)["ps"], "exists Desktop created SendTo");

  ensureShortcuts(shell.action());     // the marker stops a second placement
  put(shortcutsMarker(), "{\"at\":");  // damaged: its presence is what counts
  ensureShortcuts(shell.action());
  EXPECT_EQ(shell.asked.size(), 2u);
}

TEST_F(InstallTest, ShortcutsSwitchedOffOnlyByOne) {
  put(installedProgram(), "MZ");
  FakeShell shell;
  shell.answer = {"nofolder Desktop created SendTo", std::nullopt};
  setEnv("FERROWICK_NO_SHORTCUTS", "1");
  ensureShortcuts(shell.action());
  EXPECT_TRUE(shell.asked.empty());
  setEnv("FERROWICK_NO_SHORTCUTS", "yes");
  ensureShortcuts(shell.action());
  EXPECT_EQ(shell.asked.size(), 1u);
  EXPECT_TRUE(fileExists(shortcutsMarker()));
}

TEST_F(InstallTest, RemovingShortcutsLogsAndDropsTheMarker) {
  put(shortcutsMarker(), "{}");
  FakeShell shell;
  shell.answer = {"removed Desktop kept SendTo", std::nullopt};
  removeShortcuts(shell.action());
  ASSERT_EQ(shell.asked.size(), 1u);
  EXPECT_EQ(shell.asked[0], pathToUtf8(installedProgram()));
  EXPECT_NE(logged().find("ярлыки печати перетаскиванием сняты: removed Desktop kept SendTo <nil>"),
            std::string::npos);
  EXPECT_FALSE(fileExists(shortcutsMarker()));
}

// Under Wine the Run key belongs to the Windows session that all test programs
// share; the end-to-end tests cover it there in a Wine prefix of their own.
#ifndef _WIN32
TEST_F(InstallTest, LegacyRunValueAndProgramRemoved) {
  fs::path legacy = root / "Local" / "DorvanelleFerrowick" / "ferrowick.exe";
  ASSERT_TRUE(install::setRunValue("DorvanelleFerrowick", "\"C:\\old\\ferrowick.exe\""));
  put(legacy, "MZ");
  stopLegacy(std::chrono::milliseconds(1));
  EXPECT_EQ(install::runValueExists("DorvanelleFerrowick").value_or(true), false);
  EXPECT_FALSE(fileExists(legacy));
  EXPECT_NE(logged().find("снят автозапуск «Сетрамона»"), std::string::npos);
  EXPECT_NE(logged().find("прежний ferrowick.exe остановлен и удалён"), std::string::npos);

  // No legacy agent at all: nothing is claimed.
  std::string before = logged();
  stopLegacy(std::chrono::milliseconds(1));
  EXPECT_EQ(logged(), before);
}

TEST_F(InstallTest, RemoveAutostartWithAndWithoutValues) {
  EXPECT_TRUE(removeAutostart());
  ASSERT_TRUE(install::setRunValue("Dorvanelle", autostartValue("C:\\x\\Dorvanelle.exe")));
  ASSERT_TRUE(install::setRunValue("DorvanelleFerrowick", "x"));
  EXPECT_TRUE(removeAutostart());
  EXPECT_EQ(install::runValueExists("Dorvanelle").value_or(true), false);
  EXPECT_EQ(install::runValueExists("DorvanelleFerrowick").value_or(true), false);
}
#endif

}  // namespace
}  // namespace dv
