// Shortcuts made and read back through the shell's own IShellLinkW, in a
// folder and for a program whose paths hold Cyrillic letters.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/utf.h"
#include "core/install.h"
#include "core/shortcuts.h"
#include "self_process.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

// Each test gets a root named after itself, with the desktop folder and a stub program in separate
// subtrees. SetUp puts no file into the desktop folder, so a test can count its entries to catch
// strays.
class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    root = pathFromUtf8(testing::tempDir(
        std::string("lnk-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    folder = root / pathFromUtf8("Рабочий стол Анны");
    fs::create_directories(folder);
    exe = root / pathFromUtf8("Пользователь О'Нил ‘x’ ‚y‛") / pathFromUtf8("Ёлкин") /
          "Dorvanelle.exe";
    fs::create_directories(exe.parent_path());
    ASSERT_TRUE(writeFileAtomic(exe, "MZ", 0700));
  }
  // Filled by position: target, working folder, icon file, icon index, show command, description.
  // The first three are all paths, so reordering the struct's fields would still compile and swap
  // them silently.
  install::ShortcutLink link(int show) {
    return {exe, exe.parent_path(), exe, 0, show, "Dorvanelle"};
  }
  fs::path root, folder, exe;
};

TEST_F(Shortcuts, MadeUnderTheCyrillicNameAndReadBackWhole) {
  fs::path file = folder / pathFromUtf8("Dorvanelle (печать).lnk");
  auto made = install::makeShortcut(file, link(7));
  // The result has two layers: the outer one says whether the call failed, the inner bool whether
  // a shortcut was really created.
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(*made);
  auto back = install::readShortcut(file);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(pathToUtf8(back->target), pathToUtf8(exe));
  EXPECT_EQ(pathToUtf8(back->workDir), pathToUtf8(exe.parent_path()));
  EXPECT_EQ(pathToUtf8(back->iconFile), pathToUtf8(exe));
  EXPECT_EQ(back->iconIndex, 0);
  // The window style as stored (the header's ShowCommand at 0x3C): Wine's
  // GetShowCmd answers 1 for every loaded shortcut.
  auto raw = readFile(file).value_or("");
  // The 4-byte field at 0x3C ends at 0x3F, so more than 0x40 bytes keeps the index below in range.
  // A failed read gives an empty string and stops here.
  ASSERT_GT(raw.size(), 0x40u);
  EXPECT_EQ(raw[0x3C], 7);
  EXPECT_EQ(back->description, "Dorvanelle");
  // Nothing left under a temporary name.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(pathToUtf8(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"Dorvanelle (печать).lnk"});
}

TEST_F(Shortcuts, AnExistingFileIsNeverReplaced) {
  fs::path file = folder / "Dorvanelle.lnk";
  ASSERT_TRUE(writeFileAtomic(file, "the user's own", 0600));
  auto made = install::makeShortcut(file, link(1));
  ASSERT_TRUE(made) << made.error().message();
  // A name already taken is a success that reports false, not an error.
  EXPECT_FALSE(*made);
  EXPECT_EQ(readFile(file).value_or(""), "the user's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Shortcuts, AFolderThatIsNotThereIsAnError) {
  auto made = install::makeShortcut(folder / "нет" / "Dorvanelle.lnk", link(1));
  EXPECT_FALSE(made);
}

// While an update is unconfirmed the shortcuts start the guard copy, and
// afterwards the program again; a shortcut the user pointed elsewhere stays.
TEST_F(Shortcuts, RetargetedOnlyWhenTheyStartTheProgram) {
  fs::path guard = exe.parent_path() / "Dorvanelle-previous.exe";
  ASSERT_TRUE(writeFileAtomic(guard, "MZ", 0700));
  fs::path ours = folder / "Dorvanelle.lnk", theirs = folder / pathFromUtf8("Свой.lnk");
  ASSERT_TRUE(install::makeShortcut(ours, link(1)));
  install::ShortcutLink other = link(1);
  // Only the target differs: the working folder and icon still belong to the program. The false
  // expected below therefore shows that the target alone decides whether a shortcut is ours.
  other.target = root / "other.exe";
  ASSERT_TRUE(writeFileAtomic(other.target, "MZ", 0700));
  ASSERT_TRUE(install::makeShortcut(theirs, other));

  // Each fallback is the opposite of the expected value, so a returned error fails the check too.
  EXPECT_EQ(retargetShortcut(ours, exe, guard).value_or(false), true);
  EXPECT_EQ(retargetShortcut(theirs, exe, guard).value_or(true), false);
  EXPECT_EQ(pathToUtf8(install::readShortcut(ours).value().target), pathToUtf8(guard));
  EXPECT_EQ(pathToUtf8(install::readShortcut(ours).value().iconFile), pathToUtf8(guard));
  EXPECT_EQ(pathToUtf8(install::readShortcut(theirs).value().target), pathToUtf8(other.target));
  // The same call with the two programs swapped undoes the first change.
  EXPECT_EQ(retargetShortcut(ours, guard, exe).value_or(false), true);
  EXPECT_EQ(pathToUtf8(install::readShortcut(ours).value().target), pathToUtf8(exe));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(KnownFolders, DesktopAndSendToAreAbsolute) {
  for (const char* which : {"Desktop", "SendTo"}) {
    auto f = install::knownFolder(which);
    ASSERT_TRUE(f) << which;
    EXPECT_TRUE(f->is_absolute()) << which;
  }
}

}  // namespace
}  // namespace dv
