// Under Wine: a page opens in the stand-in Edge with the whole address in one
// argument; without Edge it goes to the default browser.
#include <chrono>
#include <thread>

#include "base/files.h"
#include "channels_fixture.h"
#include "support/open_page.h"

namespace dv {
namespace {

using OpenPageWin = ChannelsTest;

std::string waitForFile(const std::filesystem::path& p) {
  for (int i = 0; i < 200; ++i) {
    if (auto text = readFile(p); text && !text->empty()) return *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

TEST_F(OpenPageWin, EdgeGetsTheAddressAsOneArgument) {
  const std::string savedPath = getEnv("PATH");
  const auto record = root() / "browser.txt";
  setEnv("DORVANELLE_BROWSER_LOG", pathToUtf8(record));
  setEnv("PATH", std::string(DORVANELLE_BINARY_DIR) + "/tests/browser;" + savedPath);
  const std::string url = "https://chat.example/p?a=1&b=%22x%22&c=%D1%8B";
  auto r = chatOpenURL(url);
  setEnv("PATH", savedPath);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(waitForFile(record), "--app=" + url + "\n");
  EXPECT_EQ(logCount("чат: Edge не открылся"), 0u);

  // No Edge on the PATH: the default browser (Wine's, which hands it on).
  r = chatOpenURL(url);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(logCount("чат: Edge не открылся (2), открываю в браузере"), 1u);
}

}  // namespace
}  // namespace dv
