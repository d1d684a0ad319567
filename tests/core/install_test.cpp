#include "core/install.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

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
// Each state a kill in the middle of an installation over a copy in use can
// leave, then an agent start: a program file is where the Run value points,
// and it is the installed one again.
TEST_F(InstallTest, AnInstallationCutShortIsSetRightAtTheNextStart) {
  fs::path target = installedProgram();
  auto beside = [&](const char* suffix) {
    fs::path p = target;
    p += suffix;
    return p;
  };
  struct Case {
    std::string name;
    std::vector<std::pair<const char*, const char*>> files;  // suffix, contents
    const char* runOn;                                       // suffix the Run value starts
    std::string after;
  } cases[] = {
      {"fresh copy half written",
       {{"", "earlier"}, {".new-0000000000000001", "fre"}},
       "",
       "earlier"},
      {"earlier copied to .old, Run on it",
       {{"", "earlier"}, {".old", "earlier"}, {".new-0000000000000002", "fresh"}},
       ".old",
       "earlier"},
      {"earlier moved aside, fresh not yet in",
       {{".old", "earlier"},
        {".gone-0000000000000003", "earlier"},
        {".new-0000000000000003", "fresh"}},
       ".old",
       "earlier"},
      {"fresh in, Run still on .old", {{"", "fresh"}, {".old", "earlier"}}, ".old", "fresh"},
      {".old held, earlier moved aside, Run on its copy",
       {{".old", "older"}, {".tmp-0000000000000004", "earlier"}, {".gone-0000000000000003", "x"}},
       ".tmp-0000000000000004",
       "earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(installDir());
    fs::create_directories(installDir());
    for (auto [suffix, text] : c.files) put(beside(suffix), text);
    ASSERT_TRUE(install::setRunValue("Dorvanelle", autostartValue(pathToUtf8(beside(c.runOn)))));
    // What sign-in starts is there before the repair too.
    EXPECT_TRUE(fileExists(autostartProgram().value()));
    repairInstall();
    EXPECT_EQ(get(target), c.after);
    EXPECT_TRUE(install::samePath(autostartProgram().value(), target));
    EXPECT_FALSE(fileExists(beside(".gone-0000000000000003")));
  }
}

// Two installations at once (two double-clicks): each writes a file of its
// own, and the program file is one of the two whole, never a mix or nothing.
TEST_F(InstallTest, TwoInstallationsAtOnceNeverShareAFile) {
  fs::path target = installedProgram();
  fs::create_directories(installDir());
  put(target, "earlier");
  std::string a(3 << 20, 'a'), b(3 << 20, 'b');
  for (int round = 0; round < 5; ++round) {
    Result<> ra = ok(), rb = ok();
    std::thread ta([&] { ra = installCopy(a, target); });
    std::thread tb([&] { rb = installCopy(b, target); });
    ta.join();
    tb.join();
    EXPECT_TRUE(ra) << ra.error().message();
    EXPECT_TRUE(rb) << rb.error().message();
    std::string now = get(target);
    EXPECT_TRUE(now == a || now == b);
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(installDir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}
#endif

}  // namespace
}  // namespace dv
