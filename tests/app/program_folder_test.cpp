#include "app/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/utf.h"
#include "core/install_system.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

// Whatever folder the agent is started from, it works in its own; file names
// given relative to the starting folder still name the same files.
TEST(EnterProgramFolder, WorksInItsOwnFolderAndKeepsFileArguments) {
  const fs::path start = fs::path(::testing::TempDir()) / "start-folder";
  fs::remove_all(start);
  ASSERT_TRUE(makeDirs(start / "sub"));
  const fs::path label = start / pathFromUtf8("этикетка.pdf");
  ASSERT_TRUE(writeFileAtomic(label, "%PDF"));
  ASSERT_TRUE(writeFileAtomic(start / "test", "a file named like a word"));
  const fs::path saved = fs::current_path();
  fs::current_path(start);
  auto args = enterProgramFolder({"test", "этикетка.pdf", "sub", "нет-такого", "-x", ""});
  const fs::path now = fs::current_path();
  fs::current_path(saved);
  EXPECT_EQ(now, install::ownProgram()->parent_path());
  EXPECT_EQ(args, (std::vector<std::string>{"test", pathToUtf8(label), pathToUtf8(start / "sub"),
                                            "нет-такого", "-x", ""}));
}

}  // namespace
}  // namespace dv
