// A fresh data folder, a log watcher and one loopback server that plays both
// the agent server and the chat service, for the support channels' tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "core/config.h"
#include "core/log.h"
#include "self_process.h"
#include "server/features.h"
#include "server/loopback.h"
#include "support/chat.h"

namespace dv {

class ChannelsTest : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ =
        testing::tempDir(std::string("support-") + info->test_suite_name() + "-" + info->name());
    setEnv("AppData", root_);
    (void)makeDirs(dataDir());
    setLogHookForTesting([this](const std::string& line) {
      std::lock_guard lock(mu_);
      log_.push_back(line);
    });
    dropChatPass();
    chatUnread = 0;
    chatNameState = 0;
    cfg.Server = server.url();
    cfg.setAuth("agent-token-1", "dev-1");
  }
  void TearDown() override { setLogHookForTesting(nullptr); }

  std::filesystem::path root() const { return pathFromUtf8(root_); }
  std::filesystem::path dataDir() const { return root() / "Dorvanelle"; }

  // The answer for a path (the target without its query); the last one set stays.
  void on(const std::string& path, testing::Reply reply) {
    std::lock_guard lock(mu_);
    routes_[path] = {std::move(reply)};
  }
  // Answers taken in turn; the last one stays.
  void onEach(const std::string& path, std::vector<testing::Reply> replies) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(replies);
  }
  std::vector<testing::Seen> requests(const std::string& path) {
    std::vector<testing::Seen> out;
    for (auto& s : server.seen())
      if (s.target == path) out.push_back(s);
    return out;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  size_t logCount(std::string_view prefix) {
    size_t n = 0;
    for (const auto& l : log()) n += l.starts_with(prefix);
    return n;
  }
  // A chat pass pointing at this server's chat API, `expiresIn` seconds ahead.
  std::string passJson(int64_t expiresIn = 7200, bool nameKnown = true,
                       const std::string& token = "chat-token-1") {
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    return R"({"url":")" + server.url() + R"(/page","token":")" + token + R"(","api":")" +
           server.url() + R"(/chat/","expires":)" + std::to_string(now + expiresIn) +
           R"(,"name_known":)" + (nameKnown ? "true" : "false") + "}";
  }

  // Declared before the server, which answers from them on its own threads.
  std::string root_;
  std::mutex mu_;
  std::map<std::string, std::vector<testing::Reply>> routes_;
  std::vector<std::string> log_;

 public:
  Config cfg;
  testing::HttpServer server{[this](const testing::Seen& s) { return answer(s); }};

 private:
  testing::Reply answer(const testing::Seen& s) {
    std::lock_guard lock(mu_);
    auto it = routes_.find(s.target);
    if (it == routes_.end() || it->second.empty())
      return testing::Reply::json(R"({"error":"not found"})", 404);
    testing::Reply r = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return r;
  }
};

}  // namespace dv
