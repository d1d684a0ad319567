// Under Wine: a page opens in Edge found by its full path (App Paths) with the
// whole address in one argument; a msedge.exe in the working folder or on the
// PATH is never started; without Edge the page goes to the default browser.
#include <windows.h>

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/shell.h"
#include "channels_fixture.h"
#include "support/open_page.h"

namespace dv {
namespace {

using OpenPageWin = ChannelsTest;

const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

std::string waitForFile(const std::filesystem::path& p) {
  for (int i = 0; i < 200; ++i) {
    if (auto text = readFile(p); text && !text->empty()) return *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

void registerEdge(const std::filesystem::path& program) {
  std::wstring value = L"\"" + program.wstring() + L"\"";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPaths, nullptr, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

TEST_F(OpenPageWin, EdgeOnlyByItsFullPath) {
  // The build folder as Windows names it (Wine's Z: drive is the Unix root).
  std::filesystem::path standin =
      pathFromUtf8(std::string("Z:") + DORVANELLE_BINARY_DIR + "/tests/browser/msedge.exe");
  standin.make_preferred();
  const auto record = root() / "browser.txt";
  setEnv("DORVANELLE_BROWSER_LOG", pathToUtf8(record));
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppPaths);
  ASSERT_EQ(edgeProgram(), std::nullopt) << "Wine has no Edge of its own";

  // A copy planted in the working folder and one on the PATH stay unused.
  const auto planted = root() / "cwd";
  ASSERT_TRUE(makeDirs(planted));
  std::filesystem::copy_file(standin, planted / "msedge.exe");
  const auto savedCwd = std::filesystem::current_path();
  const std::string savedPath = getEnv("PATH");
  std::filesystem::current_path(planted);
  setEnv("PATH", pathToUtf8(standin.parent_path()) + ";" + savedPath);
  const std::string url = "https://chat.example/p?a=1&b=%22x%22&c=%D1%8B";
  auto r = chatOpenURL(url);
  EXPECT_TRUE(r) << r.error().message();  // the default browser (Wine's, which hands it on)
  EXPECT_EQ(logCount("чат: Edge не открылся (2), открываю в браузере"), 1u);

  registerEdge(standin);
  EXPECT_EQ(edgeProgram(), standin);
  r = chatOpenURL(url);
  std::filesystem::current_path(savedCwd);
  setEnv("PATH", savedPath);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppPaths);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(waitForFile(record), "--app=" + url + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(readFile(record).value_or(""), "--app=" + url + "\n") << "only the registered Edge ran";
  EXPECT_EQ(logCount("чат: Edge не открылся"), 1u);
}

}  // namespace
}  // namespace dv
