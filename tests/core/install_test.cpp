#include "core/install.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/encoding.h"
#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf.h"
#include "core/install_system.h"
#include "core/log.h"
#include "core/paths.h"
#include "self_process.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

std::string decodePS(const std::string& encoded) {
  auto bytes = base64Decode(encoded);
  if (!bytes || bytes->size() % 2) return "<bad>";
  std::u16string u;
  for (size_t i = 0; i < bytes->size(); i += 2)
    u += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                               static_cast<unsigned char>((*bytes)[i + 1]) << 8);
  return fromUtf16(u);
}

TEST(PsQuote, DoublesEverySingleQuoteKind) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "''"},
      {R"(C:\Users\Anna\Dorvanelle.exe)", R"('C:\Users\Anna\Dorvanelle.exe')"},
      {"O'Brien", "'O''Brien'"},
      {"a‘b’c‚d‛e", "'a‘‘b’’c‚‚d‛‛e'"},
      {"Пользователь «Ёлкин» $x `y \"z\"", "'Пользователь «Ёлкин» $x `y \"z\"'"},
  };
  for (const Case& c : cases) EXPECT_EQ(psQuote(c.in), c.out) << c.in;
}

TEST(EncodePS, IsBase64OfUtf16LittleEndian) {
  EXPECT_EQ(encodePS("dir"), "ZABpAHIA");
  for (const char* s : {"", "Write-Output 'ё’‚'", "𝄞 beyond the basic plane"})
    EXPECT_EQ(decodePS(encodePS(s)), s);
}

TEST(CollapseSpace, OneBlankBetweenWordsNoneAtTheEnds) {
  EXPECT_EQ(collapseSpace("created Desktop\r\ncreated SendTo\r\n"),
            "created Desktop created SendTo");
  EXPECT_EQ(collapseSpace(" \t\n "), "");
  EXPECT_EQ(collapseSpace("  exists\t\tDesktop  "), "exists Desktop");
}

// The exact script PowerShell receives, for a path that needs every kind of quoting.
TEST(ShortcutScript, DecodedScriptForAnAwkwardPath) {
  const std::string exe = "C:\\Users\\O'Нил ‘Д’\\AppData\\Local\\Dorvanelle\\Dorvanelle.exe";
  const std::string expected = R"($ErrorActionPreference = 'Stop'
$exe = 'C:\Users\O''Нил ‘‘Д’’\AppData\Local\Dorvanelle\Dorvanelle.exe'
$dir = Split-Path -Parent $exe
$shell = New-Object -ComObject WScript.Shell
foreach ($entry in @(@('Desktop', 'Dorvanelle.lnk', 1), @('SendTo', 'Dorvanelle (печать).lnk', 7))) {
  $folder = $shell.SpecialFolders.Item($entry[0])
  if (-not $folder) { Write-Output ('nofolder ' + $entry[0]); continue }
  $path = Join-Path $folder $entry[1]
  if (Test-Path -LiteralPath $path) { Write-Output ('exists ' + $entry[0]); continue }
  $tmp = Join-Path $folder ('dorvanelle-' + [guid]::NewGuid().ToString('N') + '.lnk')
  $link = $shell.CreateShortcut($tmp)
  $link.TargetPath = $exe
  $link.WorkingDirectory = $dir
  $link.IconLocation = $exe + ',0'
  $link.WindowStyle = $entry[2]
  $link.Description = 'Dorvanelle'
  $link.Save()
  try { Rename-Item -LiteralPath $tmp -NewName $entry[1] }
  catch { Remove-Item -LiteralPath $tmp -Force -ErrorAction SilentlyContinue; throw }
  Write-Output ('created ' + $entry[0])
}
)";
  EXPECT_EQ(decodePS(encodePS(shortcutScript(exe))), expected);
}

TEST(ShortcutScript, RemovalKeepsShortcutsPointingElsewhere) {
  const std::string exe = "C:\\Users\\Zoë ‚x‛\\Dorvanelle.exe";
  const std::string expected = R"($exe = 'C:\Users\Zoë ‚‚x‛‛\Dorvanelle.exe'
$shell = New-Object -ComObject WScript.Shell
$app = New-Object -ComObject Shell.Application
foreach ($entry in @(@('Desktop', 'Dorvanelle.lnk'), @('SendTo', 'Dorvanelle (печать).lnk'))) {
  $folder = $shell.SpecialFolders.Item($entry[0])
  if (-not $folder) { continue }
  $path = Join-Path $folder $entry[1]
  if (-not (Test-Path -LiteralPath $path)) { continue }
  $item = $app.NameSpace($folder).ParseName($entry[1])
  if ($item -and $item.IsLink -and ($item.GetLink.Path -ieq $exe)) {
    Remove-Item -LiteralPath $path -Force
    if (-not (Test-Path -LiteralPath $path)) { Write-Output ('removed ' + $entry[0]) }
    else { Write-Output ('kept ' + $entry[0]) }
  } else { Write-Output ('kept ' + $entry[0]) }
}
)";
  std::string script = decodePS(encodePS(unshortcutScript(exe)));
  EXPECT_EQ(script, expected);
  // Unlike the placing script, removal goes on after an error.
  EXPECT_EQ(script.find("ErrorActionPreference"), std::string::npos);
}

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
  EXPECT_EQ(get(to / "printed.log"), "job-1\n");
  EXPECT_EQ(get(to / "flip.json"), R"({"tcp:a":true})");
  // Taken over as it is: the agent starts with defaults and is paired again.
  EXPECT_EQ(get(to / "config.json"), "this is not JSON");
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

// A stand-in for PowerShell that records the scripts it was given.
struct FakePS {
  PSResult answer;
  std::vector<std::string> scripts;
  PSRunner runner() {
    return [this](const std::string& script, std::chrono::milliseconds limit) {
      EXPECT_EQ(limit, std::chrono::seconds(60));
      scripts.push_back(script);
      return answer;
    };
  }
};

TEST_F(InstallTest, ShortcutsOnceWithMarkerAndRetriedAfterAFailure) {
  FakePS ps;
  ensureShortcuts(ps.runner());
  EXPECT_TRUE(ps.scripts.empty());  // no installed program: a copy from elsewhere makes none

  put(installedProgram(), "MZ");
  std::string exe = pathToUtf8(installedProgram());
  ps.answer = {"", Error("не запустилась")};
  ensureShortcuts(ps.runner());
  ASSERT_EQ(ps.scripts.size(), 1u);
  EXPECT_EQ(ps.scripts[0], shortcutScript(exe));
  EXPECT_NE(logged().find("ярлыки печати перетаскиванием не поставлены: не запустилась "),
            std::string::npos);
  EXPECT_FALSE(fileExists(shortcutsMarker()));

  // PowerShell that says nothing has made nothing (Wine's own does exactly that).
  ps.answer = {"", std::nullopt};
  ensureShortcuts(ps.runner());
  EXPECT_FALSE(fileExists(shortcutsMarker()));

  ps.answer = {"created Desktop exists SendTo", std::nullopt};
  ensureShortcuts(ps.runner());
  EXPECT_NE(logged().find("ярлыки печати перетаскиванием: created Desktop exists SendTo"),
            std::string::npos);
  auto marker = parseJson(get(shortcutsMarker()));
  ASSERT_TRUE(marker);
  std::vector<std::string> keys;
  for (auto& [k, v] : marker->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "exe", "ps"}));
  EXPECT_EQ((*marker)["exe"], exe);
  EXPECT_EQ((*marker)["ps"], "created Desktop exists SendTo");

  ensureShortcuts(ps.runner());        // the marker stops a second placement
  put(shortcutsMarker(), "{\"at\":");  // damaged: its presence is what counts
  ensureShortcuts(ps.runner());
  EXPECT_EQ(ps.scripts.size(), 3u);
}

TEST_F(InstallTest, ShortcutsSwitchedOffOnlyByOne) {
  put(installedProgram(), "MZ");
  FakePS ps;
  ps.answer = {"nofolder Desktop created SendTo", std::nullopt};
  setEnv("FERROWICK_NO_SHORTCUTS", "1");
  ensureShortcuts(ps.runner());
  EXPECT_TRUE(ps.scripts.empty());
  setEnv("FERROWICK_NO_SHORTCUTS", "yes");
  ensureShortcuts(ps.runner());
  EXPECT_EQ(ps.scripts.size(), 1u);
  EXPECT_TRUE(fileExists(shortcutsMarker()));
}

TEST_F(InstallTest, RemovingShortcutsLogsAndDropsTheMarker) {
  put(shortcutsMarker(), "{}");
  FakePS ps;
  ps.answer = {"removed Desktop kept SendTo", std::nullopt};
  removeShortcuts(ps.runner());
  ASSERT_EQ(ps.scripts.size(), 1u);
  EXPECT_EQ(ps.scripts[0], unshortcutScript(pathToUtf8(installedProgram())));
  EXPECT_NE(logged().find("ярлыки печати перетаскиванием сняты: removed Desktop kept SendTo <nil>"),
            std::string::npos);
  EXPECT_FALSE(fileExists(shortcutsMarker()));
  ps.answer = {"", Error("нет PowerShell")};
  removeShortcuts(ps.runner());
  EXPECT_NE(logged().find("ярлыки печати перетаскиванием сняты:  нет PowerShell"),
            std::string::npos);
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
