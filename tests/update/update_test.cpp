// The update check, installation, hand-over and rollback, against a real HTTP
// server on 127.0.0.1 and real files, with a clock that does not wait and a
// stand-in for the started new version.
#include "update/update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/strings.h"
#include "base/utf.h"
#include "self_process.h"
#include "server/loopback.h"
#include "server/work.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;
using namespace std::chrono_literals;

const char kTestPub[] = "V1/h2GF51z+L/roPItI6FTcTTvdJoMPep5fJs4torMY=";

class InstantClock final : public Clock {
 public:
  time_point now() override { return time_point() + std::chrono::nanoseconds(t_.load()); }
  void sleep(duration d) override { t_ += d.count(); }
  bool wait(Signal& s, duration limit) override {
    if (s.take()) return true;
    t_ += limit.count();
    return false;
  }

 private:
  std::atomic<int64_t> t_{0};
};

// The started new version: what it does at each look of the hand-over.
struct FakeChild final : Child {
  std::function<std::optional<int>()> onWait;
  Clock* clock = nullptr;
  std::atomic<bool>* killed = nullptr;
  std::optional<int> wait(std::chrono::milliseconds limit) override {
    if (killed && *killed) return 137;
    if (auto s = onWait ? onWait() : std::nullopt) return s;
    clock->sleep(limit);
    return std::nullopt;
  }
  void kill() override {
    if (killed) *killed = true;
  }
};

std::atomic<int64_t> fakeUnix{1'800'000'000};
int64_t fakeUnixNow() { return fakeUnix.load(); }

std::string fixture(const std::string& name) {
  return readFile(
             pathFromUtf8(std::string(DORVANELLE_SOURCE_DIR) + "/tests/fixtures/release/" + name))
      .value();
}

// A data folder, a program folder with the running "0.8.0" program file and
// a server that announces the fixture release 0.9.0 and serves its file.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = pathFromUtf8(testing::tempDir(std::string("update-") + info->name()));
    setEnv("AppData", pathToUtf8(root_ / "data"));
    unsetEnv("DORVANELLE_WATCHDOG");
    program_ = root_ / pathFromUtf8("Программа") / "Dorvanelle.exe";
    ASSERT_TRUE(writeFileAtomic(program_, "old program 0.8.0"));

    saved_ = updateWorld();
    UpdateWorld& w = updateWorld();
    w.clock = &clock_;
    w.key = release::ParsePublicKey(kTestPub).value();
    w.version = "0.8.0";
    w.platform = "windows-amd64";
    w.programFile = [this] { return program_; };
    w.exit = [this](int status) {
      std::lock_guard lock(mu_);
      exits_.push_back(status);
      resumeWork();  // the process would end here, and the work lock with it
    };
    w.start = [this](const std::string& exe, const Env& env) -> Result<std::unique_ptr<Child>> {
      {
        std::lock_guard lock(mu_);
        starts_.push_back({exe, env});
      }
      if (startFails_) return fail("нет такой программы");
      auto c = std::make_unique<FakeChild>();
      c->clock = &clock_;
      c->onWait = childBehaviour_;
      c->killed = &killed_;
      return std::unique_ptr<Child>(std::move(c));
    };
    setUnixNowForTesting(fakeUnixNow);
    resetConfirmForTesting();

    server_ = std::make_unique<HttpServer>([this](const Seen& s) { return answer(s); });
    cfg_.Server = server_->url();
    cfg_.setAuth("token", "device");
  }
  void TearDown() override {
    updateWorld() = saved_;
    setUnixNowForTesting(nullptr);
    server_.reset();
  }

  Reply answer(const Seen& s) {
    if (s.target == "/agent/update") {
      std::lock_guard lock(mu_);
      return Reply::json(announce_.empty() ? "{}" : "{\"update\":" + announce_ + "}");
    }
    if (s.target == "/agent/update/report") return Reply::json("{}");
    if (s.target == "/files/agent-0.9.0.exe") {
      std::string body = fixture("program-0.9.0.exe");
      uint64_t from = 0;
      std::string range = s.header("Range");
      if (!range.empty()) from = std::stoull(range.substr(6));
      Reply r;
      r.status = range.empty() ? 200 : 206;
      r.body = body.substr(from);
      return r;
    }
    return Reply::json("{}", 404);
  }

  // The report requests the server saw, as "status error".
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (const Seen& s : server_->seen()) {
      if (s.target != "/agent/update/report") continue;
      auto j = parseJson(s.body).value();
      out.push_back(j["from"].get<std::string>() + " " + j["to"].get<std::string>() + " " +
                    j["status"].get<std::string>() + " " + j["error"].get<std::string>());
    }
    return out;
  }
  // Reports go out from tasks of their own: wait a little for them.
  std::vector<std::string> reportsAfter(size_t n) {
    for (int i = 0; i < 200 && reports().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return reports();
  }
  size_t requests(const std::string& target) {
    size_t n = 0;
    for (const Seen& s : server_->seen()) n += s.target == target;
    return n;
  }

  std::filesystem::path sibling(const char* suffix) {
    std::filesystem::path p = program_;
    p += suffix;
    return p;
  }
  std::string programText() { return readFile(program_).value_or("(none)"); }
  void announce(std::string json) {
    std::lock_guard lock(mu_);
    announce_ = std::move(json);
  }
  std::string signedManifest() { return fixture("manifest-0.9.0.json"); }
  Pending pendingFor(const std::string& to, int tries) {
    Pending p;
    p.From = "0.8.0";
    p.To = to;
    p.Cur = p.Exe = pathToUtf8(program_);
    p.Prev = pathToUtf8(sibling(".old"));
    p.At = fakeUnix;
    p.Tries = tries;
    return p;
  }

  InstantClock clock_;
  Config cfg_;
  std::filesystem::path root_, program_;
  std::unique_ptr<HttpServer> server_;
  std::mutex mu_;
  std::string announce_;
  std::vector<int> exits_;
  std::vector<std::pair<std::string, Env>> starts_;
  bool startFails_ = false;
  std::atomic<bool> killed_{false};
  std::function<std::optional<int>()> childBehaviour_;
  UpdateWorld saved_;
};

TEST_F(Update, PendingAndFailedFiles) {
  EXPECT_FALSE(readPending());
  Pending p = pendingFor("0.9.0", 2);
  ASSERT_TRUE(writePending(p));
  auto back = readPending();
  ASSERT_TRUE(back);
  EXPECT_EQ(pendingJson(*back), pendingJson(p));
  auto j = parseJson(readFile(pendingPath()).value()).value();
  for (const char* key : {"from", "to", "cur", "prev", "exe", "kind", "at", "tries"})
    EXPECT_TRUE(j.contains(key)) << key;

  std::string text = pendingJson(p);
  for (std::string bad : {text.substr(0, text.size() / 2), std::string("[]"),
                          std::string(R"({"from":"0.8.0","to":""})")}) {
    ASSERT_TRUE(writeFileAtomic(pendingPath(), bad));
    EXPECT_FALSE(readPending()) << bad;
  }

  EXPECT_FALSE(recentlyFailed("0.9.0"));
  ASSERT_TRUE(markFailed("0.9.0"));
  fakeUnix += 24 * 3600 - 1;
  EXPECT_TRUE(recentlyFailed("0.9.0"));
  EXPECT_FALSE(recentlyFailed("0.9.1"));
  fakeUnix += 1;
  EXPECT_FALSE(recentlyFailed("0.9.0"));
  // A damaged file counts as empty and is replaced whole.
  ASSERT_TRUE(writeFileAtomic(failedPath(), "{broken"));
  ASSERT_TRUE(markFailed("1.0.0"));
  EXPECT_TRUE(recentlyFailed("1.0.0"));
}

TEST_F(Update, TheCheckRefusesBadManifestsAndReportsAllButNotNewer) {
  auto m = parseJson(signedManifest()).value();
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    std::string error;
    bool reported;
  } cases[] = {
      {"bad signature", [](Json& j) { j["size"] = 23; },
       "подпись обновления не сходится с нашим ключом", true},
      {"sig of the wrong type", [](Json& j) { j["sig"] = 5; }, "у обновления нет подписи", true},
      {"size of the wrong type", [](Json& j) { j["size"] = "22"; },
       "в обновлении нет версии, sha256 или размера", true},
      {"10 GB", [](Json& j) { j["size"] = 10'000'000'000ll; },
       "в обновлении нет версии, sha256 или размера", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json changed = m;
    c.change(changed);
    announce(dumpJson(changed));
    size_t before = reports().size();
    auto r = checkUpdate(cfg_, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(reportsAfter(before + 1).size(), before + 1);
  }
  EXPECT_EQ(requests("/files/agent-0.9.0.exe"), 0u);

  // The running version announced again: refused, not reported.
  updateWorld().version = "0.9.0";
  announce(signedManifest());
  size_t before = reports().size();
  auto same = checkUpdate(cfg_, false);
  ASSERT_FALSE(same);
  EXPECT_TRUE(same.error().is(release::errNotNewer));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(reports().size(), before);

  // No key built in: nothing is asked.
  updateWorld().key.reset();
  auto noKey = checkUpdate(cfg_, false);
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error().message(),
            "в эту сборку не вшит ключ обновлений, обновляюсь только вручную");
}

TEST_F(Update, ADigestThatDiffersDeletesTheDownload) {
  auto m = release::parseManifest(signedManifest()).value();
  m.SHA256 = std::string(64, 'a');
  auto r = downloadUpdate(cfg_, m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "файл обновления 0.9.0 не сходится с подписью (sha256 " +
                                     sha256Hex(fixture("program-0.9.0.exe")) + ") — удалён");
  EXPECT_FALSE(fileExists(updateDir() / "Dorvanelle-0.9.0.download"));
  // The address is taken relative to the configured server; the case of the digest does not matter.
  m = release::parseManifest(signedManifest()).value();
  m.SHA256 = asciiUpper(m.SHA256);
  auto got = downloadUpdate(cfg_, m);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(readFile(*got).value(), fixture("program-0.9.0.exe"));
  m.Version = "../../evil";
  EXPECT_FALSE(downloadUpdate(cfg_, m));
}

TEST_F(Update, AConfirmedHandOverSwapsTheFilesAndEndsTheOldProcess) {
  announce(signedManifest());
  // The new version confirms on its first poll: the record goes away.
  childBehaviour_ = [] {
    (void)removeFile(pendingPath());
    return std::optional<int>();
  };
  // A part of the file from an earlier, interrupted try is continued.
  ASSERT_TRUE(writeFileAtomic(updateDir() / "Dorvanelle-0.9.0.download",
                              fixture("program-0.9.0.exe").substr(0, 5)));
  auto r = checkUpdate(cfg_, false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_EQ(programText(), fixture("program-0.9.0.exe"));
  EXPECT_EQ(readFile(sibling(".old")).value(), "old program 0.8.0");
  EXPECT_FALSE(fileExists(sibling(".new")));
  EXPECT_FALSE(fileExists(updateDir() / "Dorvanelle-0.9.0.download"));
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].first, pathToUtf8(program_));
  EXPECT_EQ(starts_[0].second, (Env{{"DORVANELLE_WATCHDOG", "1"}, {"DORVANELLE_QUIET", "1"}}));
  bool ranged = false;
  for (const Seen& s : server_->seen()) ranged |= s.header("Range") == "bytes=5-";
  EXPECT_TRUE(ranged);
}

TEST_F(Update, ANewVersionThatFailsIsRolledBackAndSkippedForADay) {
  struct Case {
    std::string name;
    std::function<std::optional<int>()> child;
    bool startFails;
    std::string cause;
  } cases[] = {
      {"exits at once", [] { return std::optional<int>(3); }, false,
       "новая версия закрылась, не выйдя на связь: exit status 3"},
      {"never comes online", nullptr, false, "новая версия не вышла на связь за 5 мин"},
      {"does not start", nullptr, true, "новая версия не запустилась: нет такой программы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFileAtomic(program_, "old program 0.8.0"));
    (void)removeFile(failedPath());
    childBehaviour_ = c.child;
    startFails_ = c.startFails;
    killed_ = false;
    exits_.clear();
    announce(signedManifest());
    size_t before = reports().size();
    auto r = checkUpdate(cfg_, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.cause);
    EXPECT_TRUE(exits_.empty());
    EXPECT_EQ(programText(), "old program 0.8.0");
    EXPECT_FALSE(fileExists(sibling(".bad")));
    EXPECT_FALSE(fileExists(pendingPath()));
    EXPECT_TRUE(recentlyFailed("0.9.0"));
    EXPECT_FALSE(workPaused.load());
    auto seen = reportsAfter(before + 1);
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back(), "0.8.0 0.9.0 rolled_back " + c.cause);
    // The automatic check now skips 0.9.0; the update word does not.
    size_t downloads = requests("/files/agent-0.9.0.exe");
    EXPECT_TRUE(checkUpdate(cfg_, false));
    EXPECT_EQ(requests("/files/agent-0.9.0.exe"), downloads);
    fakeUnix += 25 * 3600;
  }
}

TEST_F(Update, AProgramFolderThatCannotBeWrittenKeepsTheOldVersion) {
  program_ = root_ / "missing-folder" / "Dorvanelle.exe";
  announce(signedManifest());
  auto r = checkUpdate(cfg_, false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(
      r.error().message().starts_with("версия 0.9.0 не встала: рядом с программой не записать ("))
      << r.error().message();
  EXPECT_TRUE(starts_.empty());
  EXPECT_FALSE(workPaused.load());
  auto seen = reportsAfter(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].starts_with("0.8.0 0.9.0 failed рядом с программой не записать ("))
      << seen[0];
  // The download stays for the next check.
  EXPECT_TRUE(fileExists(updateDir() / "Dorvanelle-0.9.0.download"));
}

TEST_F(Update, WhileARecordExistsNoReleaseIsLookedFor) {
  ASSERT_TRUE(writePending(pendingFor("0.9.0", 1)));
  announce(signedManifest());
  EXPECT_TRUE(checkUpdate(cfg_, false));
  EXPECT_EQ(requests("/agent/update"), 0u);
  // An unpaired new version confirms itself through the update request.
  updateWorld().version = "0.9.0";
  cfg_.setAuth("", "");
  ASSERT_TRUE(writeFileAtomic(sibling(".bad"), "x"));
  ASSERT_TRUE(writeFileAtomic(updateDir() / "Dorvanelle-0.9.0.download", "x"));
  EXPECT_TRUE(checkUpdate(cfg_, false));
  EXPECT_EQ(requests("/agent/update"), 1u);
  EXPECT_FALSE(fileExists(pendingPath()));
  EXPECT_FALSE(fileExists(sibling(".bad")));
  EXPECT_FALSE(isDirectory(updateDir()));
  EXPECT_EQ(reportsAfter(1), std::vector<std::string>{"0.8.0 0.9.0 ok "});
  // Once per process: a record that appears later stays.
  ASSERT_TRUE(writePending(pendingFor("0.9.0", 1)));
  confirmUpdate(cfg_);
  EXPECT_TRUE(fileExists(pendingPath()));
}

TEST_F(Update, StartsOfTheNewVersionAreCounted) {
  struct Case {
    std::string name;
    std::string to;
    int tries;
    bool watchdog;
    int64_t age;     // seconds since the swap
    int triesAfter;  // -1: the record is gone
    bool rolledBack;
  } cases[] = {
      {"watched start", "0.9.0", 0, true, 0, 1, false},
      {"fourth unwatched start", "0.9.0", 3, false, 0, -1, true},
      {"stale record of another version", "1.0.0", 0, false, 2 * 3600, -1, false},
      {"fresh record of another version", "1.0.0", 0, false, 600, 0, false},
  };
  updateWorld().version = "0.9.0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFileAtomic(program_, "new program 0.9.0"));
    ASSERT_TRUE(writeFileAtomic(sibling(".old"), "old program 0.8.0"));
    exits_.clear();
    starts_.clear();
    Pending p = pendingFor(c.to, c.tries);
    p.At = fakeUnix - c.age;
    ASSERT_TRUE(writePending(p));
    if (c.watchdog) setEnv("DORVANELLE_WATCHDOG", "1");
    startupUpdate(cfg_);
    EXPECT_FALSE(hasEnv("DORVANELLE_WATCHDOG"));
    auto after = readPending();
    if (c.triesAfter < 0) {
      EXPECT_FALSE(after);
    } else {
      ASSERT_TRUE(after);
      EXPECT_EQ(after->Tries, c.triesAfter);
    }
    EXPECT_EQ(programText(), c.rolledBack ? "old program 0.8.0" : "new program 0.9.0");
    EXPECT_EQ(exits_.size(), c.rolledBack ? 1u : 0u);
    if (c.rolledBack) {
      ASSERT_EQ(starts_.size(), 1u);
      EXPECT_TRUE(starts_[0].second.empty());
      EXPECT_TRUE(recentlyFailed("0.9.0"));
      EXPECT_EQ(reports().back(),
                "0.8.0 0.9.0 rolled_back новая версия трижды запускалась и не вышла на связь");
    }
  }
}

TEST_F(Update, AnUnwatchedStartThatNeverComesOnlineTakesItselfBack) {
  updateWorld().version = "0.9.0";
  ASSERT_TRUE(writeFileAtomic(program_, "new program 0.9.0"));
  ASSERT_TRUE(writeFileAtomic(sibling(".old"), "old program 0.8.0"));
  ASSERT_TRUE(writePending(pendingFor("0.9.0", 1)));
  startupUpdate(cfg_);  // the watch's five minutes pass at once on this clock
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard lock(mu_);
      if (!exits_.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(mu_);
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_EQ(programText(), "old program 0.8.0");
  EXPECT_FALSE(fileExists(pendingPath()));
  EXPECT_EQ(reports().back(), "0.8.0 0.9.0 rolled_back новая версия не вышла на связь за 5 мин");
}

}  // namespace
}  // namespace dv
