// The update check, installation, hand-over and rollback, against a real HTTP
// server on 127.0.0.1 and real files, with a clock that does not wait and a
// stand-in for the started new version.
#include "update/update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/strings.h"
#include "base/utf.h"
#include "core/log.h"
#include "core/told.h"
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
    // The Run value in memory: the registry of the tests' Windows user is shared.
    w.autostart = [this]() -> std::optional<std::filesystem::path> {
      std::lock_guard lock(mu_);
      return autostart_;
    };
    w.setAutostart = [this](const std::filesystem::path& exe) -> Result<> {
      std::lock_guard lock(mu_);
      autostart_ = exe;
      return ok();
    };
    w.pointShortcuts = [this](const std::filesystem::path& from, const std::filesystem::path& to) {
      std::lock_guard lock(mu_);
      pointed_.push_back(pathToUtf8(from.filename()) + " -> " + pathToUtf8(to.filename()));
    };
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
    setLogHookForTesting([this](const std::string& line) {
      std::lock_guard lock(logMu_);
      log_ += line + "\n";
    });

    server_ = std::make_unique<HttpServer>([this](const Seen& s) { return answer(s); });
    cfg_.Server = server_->url();
    cfg_.setAuth("token", "device");
  }
  void TearDown() override {
    setLogHookForTesting(nullptr);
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
  std::optional<std::filesystem::path> autostart() {
    std::lock_guard lock(mu_);
    return autostart_;
  }
  Result<> setAutostart(const std::filesystem::path& exe) {
    return updateWorld().setAutostart(exe);
  }
  std::string logged() {
    std::lock_guard lock(logMu_);
    return log_;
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
  std::optional<std::filesystem::path> autostart_;
  std::string log_;
  std::mutex logMu_;
  std::vector<int> exits_;
  std::vector<std::pair<std::string, Env>> starts_;
  std::vector<std::string> pointed_;  // shortcuts moved, "from -> to"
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

// A restore with no previous file leaves the current one where it was, whatever
// else lies beside it; the new version stays and says so.
TEST_F(Update, ARestoreThatCannotBringThePreviousBackLeavesTheCurrentOne) {
  struct Case {
    std::string name;
    std::vector<const char*> beside;  // files next to the program before the start
  } cases[] = {
      {"no previous file", {}},
      {"no previous file, a .bad of an earlier rollback", {".bad"}},
  };
  updateWorld().version = "0.9.1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFileAtomic(program_, "new program 0.9.1"));
    (void)removeFile(sibling(".old"));
    (void)removeFile(sibling(".bad"));
    for (const char* s : c.beside) ASSERT_TRUE(writeFileAtomic(sibling(s), "earlier"));
    exits_.clear();
    ASSERT_TRUE(writePending(pendingFor("0.9.1", 3)));
    startupUpdate(cfg_);
    EXPECT_EQ(programText(), "new program 0.9.1");
    EXPECT_TRUE(exits_.empty());
    EXPECT_FALSE(fileExists(pendingPath()));
    EXPECT_FALSE(workPaused.load());
    // A second try finds nothing to do and still leaves the program alone.
    ASSERT_TRUE(writePending(pendingFor("0.9.1", 3)));
    startupUpdate(cfg_);
    EXPECT_EQ(programText(), "new program 0.9.1");
  }
  EXPECT_NE(logged().find("обновление: прежняя копия не вернулась: прежней копии " +
                          pathToUtf8(sibling(".old")) + " нет — остаюсь на 0.9.1"),
            std::string::npos)
      << logged();
}

// Cut short between two renames (a kill), the next start puts a program file
// back first thing: the previous version when it is there.
TEST_F(Update, AProgramFileLostBetweenTwoRenamesComesBackAtTheNextStart) {
  struct Case {
    std::string name;
    std::vector<std::pair<const char*, const char*>> files;  // suffix, contents
    std::string back;
  } cases[] = {
      {"swap: program moved to .old, .new not yet in", {{".old", "old"}, {".new", "new"}}, "old"},
      {"restore: program moved to .bad, .old not yet back",
       {{".old", "old"}, {".bad", "new"}},
       "old"},
      {"restore without a previous file", {{".bad", "new"}}, "new"},
      {"installation: only the fresh copy", {{".new", "fresh"}}, "fresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* s : {"", ".old", ".new", ".bad"}) (void)removeFile(sibling(s));
    for (auto [suffix, text] : c.files) ASSERT_TRUE(writeFileAtomic(sibling(suffix), text));
    startupUpdate(cfg_);
    EXPECT_EQ(programText(), c.back);
  }
}

// The old agent killed right after the swap, and a new file that cannot run at
// all (it never counts a start): sign-in starts the previous version under its
// guard name, which watches the new one, takes it back and hands over to the
// program file. Each row is the folder as a kill at one step leaves it.
TEST_F(Update, ANewVersionThatNeverRunsComesBackAtTheNextSignIn) {
  ASSERT_TRUE(setAutostart(program_));
  announce(signedManifest());
  // Snapshots of the program folder, the record and the Run value at each look.
  struct Snapshot {
    std::map<std::string, std::string> files;
    std::optional<std::string> pending;
    std::string autostart;
  };
  std::vector<Snapshot> snaps;
  auto snap = [&] {
    Snapshot s;
    for (const auto& e : std::filesystem::directory_iterator(program_.parent_path()))
      s.files[pathToUtf8(e.path().filename())] = readFile(e.path()).value();
    if (auto t = readFile(pendingPath())) s.pending = *t;
    s.autostart = pathToUtf8(autostart().value_or("(none)"));
    snaps.push_back(s);
  };
  childBehaviour_ = [&] {
    snap();
    return std::optional<int>(3);
  };
  auto r = checkUpdate(cfg_, false);
  ASSERT_FALSE(r);
  ASSERT_EQ(snaps.size(), 1u);
  // While the new version runs, sign-in would start the previous one.
  const std::filesystem::path guard = guardFile(program_);
  EXPECT_EQ(snaps[0].autostart, pathToUtf8(guard));
  EXPECT_EQ(snaps[0].files[pathToUtf8(guard.filename())], "old program 0.8.0");
  // Rolled back by the old process: Run value and folder as before.
  EXPECT_EQ(autostart().value_or("(none)"), program_);
  EXPECT_FALSE(fileExists(guard));
  EXPECT_FALSE(fileExists(sibling(".bad")));

  // Now as if the old process had been killed at that moment: the folder and
  // the record as they were, and the guard started by the Run value.
  struct Case {
    std::string name;
    std::function<std::optional<int>()> newVersion;
    std::string programAfter;
  } cases[] = {
      {"the new version ends at once", [] { return std::optional<int>(3); }, "old program 0.8.0"},
      {"the new version never comes online", nullptr, "old program 0.8.0"},
      {"the new version confirms",
       [] {
         (void)removeFile(pendingPath());
         return std::optional<int>();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(program_.parent_path()))
      (void)removeFile(e.path());
    for (const auto& [name, text] : snaps[0].files)
      ASSERT_TRUE(writeFileAtomic(program_.parent_path() / pathFromUtf8(name), text));
    ASSERT_TRUE(writeFileAtomic(pendingPath(), *snaps[0].pending));
    ASSERT_TRUE(setAutostart(guard));
    std::string newText = readFile(program_).value();
    updateWorld().programFile = [guard] { return guard; };
    childBehaviour_ = c.newVersion;
    killed_ = false;
    exits_.clear();
    starts_.clear();
    (void)removeFile(failedPath());
    startupUpdate(cfg_);
    updateWorld().programFile = [this] { return program_; };
    EXPECT_EQ(exits_, std::vector<int>{0});
    ASSERT_FALSE(starts_.empty());
    // First the new version, watched, as the hand-over starts it.
    EXPECT_EQ(starts_[0].first, pathToUtf8(program_));
    EXPECT_EQ(starts_[0].second, (Env{{"DORVANELLE_WATCHDOG", "1"}, {"DORVANELLE_QUIET", "1"}}));
    if (c.programAfter.empty()) {
      EXPECT_EQ(starts_.size(), 1u);  // confirmed: the guard only ends
      EXPECT_EQ(programText(), newText);
      continue;
    }
    // Taken back: the program file is the previous version, the guard hands
    // over to it and the Run value starts it again.
    ASSERT_EQ(starts_.size(), 2u);
    EXPECT_EQ(starts_[1].first, pathToUtf8(program_));
    EXPECT_TRUE(starts_[1].second.empty());
    EXPECT_EQ(programText(), c.programAfter);
    EXPECT_FALSE(fileExists(pendingPath()));
    EXPECT_TRUE(recentlyFailed("0.9.0"));
    EXPECT_EQ(autostart().value_or("(none)"), program_);
    EXPECT_FALSE(workPaused.load());
  }
}

// The guard started with no update to watch (killed before the swap, or the
// record already gone): the Run value goes back and the program file starts.
TEST_F(Update, AGuardWithNothingToWatchHandsOverToTheProgramFile) {
  const std::filesystem::path guard = guardFile(program_);
  struct Case {
    std::string name;
    bool record;
  } cases[] = {{"no record", false}, {"a record from before the swap", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFileAtomic(guard, "old program 0.8.0"));
    ASSERT_TRUE(setAutostart(guard));
    if (c.record) ASSERT_TRUE(writePending(pendingFor("0.9.0", 0)));
    updateWorld().programFile = [guard] { return guard; };
    exits_.clear();
    starts_.clear();
    startupUpdate(cfg_);
    updateWorld().programFile = [this] { return program_; };
    EXPECT_EQ(exits_, std::vector<int>{0});
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].first, pathToUtf8(program_));
    EXPECT_FALSE(fileExists(pendingPath()));
    EXPECT_EQ(autostart().value_or("(none)"), program_);
    EXPECT_EQ(programText(), "old program 0.8.0");
  }
}

// A record of another version that an update never finished: younger than an
// hour it holds the check back; older, it is dropped and the check goes on.
TEST_F(Update, ALeftOverRecordOfAnotherVersionHoldsChecksForAnHourOnly) {
  announce(signedManifest());
  childBehaviour_ = [] {
    (void)removeFile(pendingPath());
    return std::optional<int>();
  };
  Pending p = pendingFor("1.0.0", 1);
  p.At = fakeUnix - 600;
  ASSERT_TRUE(writePending(p));
  EXPECT_TRUE(checkUpdate(cfg_, false));
  EXPECT_EQ(requests("/agent/update"), 0u);
  fakeUnix += 3600;
  auto r = checkUpdate(cfg_, false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(requests("/agent/update"), 1u);
  EXPECT_EQ(exits_, std::vector<int>{0});  // 0.9.0 installed and confirmed
}

// The old agent killed after the swap, then the previous file not there to
// put back (deleted, or held past the retries): the guard's own copy takes
// its place; when even that cannot be put back, the version that failed is
// never started and never made what sign-in starts.
TEST_F(Update, ARollbackWithoutThePreviousFileFallsBackOnTheGuard) {
  const std::filesystem::path guard = guardFile(program_);
  struct Case {
    std::string name;
    bool guardCopyBlocked;  // the guard's copy cannot be written beside the program
  } cases[] = {{"the guard's copy goes in", false}, {"nothing can be put back", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(program_.parent_path()))
      std::filesystem::remove_all(e.path());
    // As the swap leaves it, with ".old" gone.
    ASSERT_TRUE(writeFileAtomic(program_, "new program 0.9.0"));
    ASSERT_TRUE(writeFileAtomic(guard, "old program 0.8.0"));
    if (c.guardCopyBlocked) {
      std::filesystem::path blocker = sibling(".previous");
      std::filesystem::create_directories(blocker / "held");
    }
    ASSERT_TRUE(writePending(pendingFor("0.9.0", 0)));
    ASSERT_TRUE(setAutostart(guard));
    updateWorld().programFile = [guard] { return guard; };
    childBehaviour_ = [] { return std::optional<int>(3); };
    killed_ = false;
    exits_.clear();
    starts_.clear();
    pointed_.clear();
    size_t before = reports().size();
    startupUpdate(cfg_);
    updateWorld().programFile = [this] { return program_; };
    EXPECT_FALSE(fileExists(pendingPath()));
    EXPECT_TRUE(recentlyFailed("0.9.0"));
    auto seen = reportsAfter(before + 1);
    ASSERT_EQ(seen.size(), before + 1);
    auto told = toldNow();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].tip, "Обновление до 0.9.0 отменено");
    if (!c.guardCopyBlocked) {
      EXPECT_EQ(programText(), "old program 0.8.0");
      EXPECT_EQ(exits_, std::vector<int>{0});
      ASSERT_EQ(starts_.size(), 2u);
      EXPECT_EQ(starts_[1].first, pathToUtf8(program_));
      EXPECT_EQ(autostart().value_or("(none)"), program_);
      EXPECT_EQ(pointed_, std::vector<std::string>{"Dorvanelle-previous.exe -> Dorvanelle.exe"});
      EXPECT_EQ(seen.back(),
                "0.8.0 0.9.0 rolled_back новая версия закрылась, не выйдя на связь: exit status 3");
      EXPECT_NE(told[0].text.find("Работает прежняя версия 0.8.0"), std::string::npos);
      continue;
    }
    EXPECT_EQ(programText(), "new program 0.9.0");
    EXPECT_TRUE(exits_.empty());    // the guard stays the agent
    ASSERT_EQ(starts_.size(), 1u);  // only the watched start of the new version
    EXPECT_EQ(autostart().value_or("(none)"), guard);
    EXPECT_TRUE(pointed_.empty());
    EXPECT_TRUE(fileExists(guard));
    EXPECT_TRUE(
        seen.back().starts_with("0.8.0 0.9.0 failed новая версия закрылась, не выйдя на "
                                "связь: exit status 3; откат не удался: "))
        << seen.back();
    EXPECT_NE(told[0].text.find("не удалось вернуть"), std::string::npos);
    EXPECT_FALSE(workPaused.load());
  }
}

// Without a Run value (autostart removed, or started from a shortcut) the
// guard is still made, and the shortcuts start it while the update is not
// confirmed: a new file that cannot run at all is taken back at the next
// start from a shortcut. A confirmed update points them back.
TEST_F(Update, WithoutARunValueTheShortcutsStartTheGuard) {
  const std::filesystem::path guard = guardFile(program_);
  announce(signedManifest());
  struct Seen {
    bool guardThere = false;
    std::string guardText;
    std::vector<std::string> pointed;
    std::string autostart;
    std::optional<std::string> pending;
    std::map<std::string, std::string> files;
  } during;
  childBehaviour_ = [&] {
    std::lock_guard lock(mu_);
    during.guardThere = fileExists(guard);
    during.guardText = readFile(guard).value_or("");
    during.pointed = pointed_;
    during.autostart = autostart_ ? pathToUtf8(*autostart_) : "(none)";
    during.pending = readFile(pendingPath()).value_or("");
    for (const auto& e : std::filesystem::directory_iterator(program_.parent_path()))
      during.files[pathToUtf8(e.path().filename())] = readFile(e.path()).value();
    return std::optional<int>(3);
  };
  ASSERT_FALSE(checkUpdate(cfg_, false));
  EXPECT_TRUE(during.guardThere);
  EXPECT_EQ(during.guardText, "old program 0.8.0");
  EXPECT_EQ(during.pointed, std::vector<std::string>{"Dorvanelle.exe -> Dorvanelle-previous.exe"});
  EXPECT_EQ(during.autostart, "(none)");  // no Run value is made where there was none
  EXPECT_EQ(pointed_, (std::vector<std::string>{"Dorvanelle.exe -> Dorvanelle-previous.exe",
                                                "Dorvanelle-previous.exe -> Dorvanelle.exe"}));
  EXPECT_FALSE(autostart());
  EXPECT_FALSE(fileExists(guard));

  // The old agent killed at that moment; the user's next start is a shortcut,
  // which starts the guard: it watches the new version and takes it back.
  for (const auto& e : std::filesystem::directory_iterator(program_.parent_path()))
    (void)removeFile(e.path());
  for (const auto& [name, text] : during.files)
    ASSERT_TRUE(writeFileAtomic(program_.parent_path() / pathFromUtf8(name), text));
  ASSERT_TRUE(writeFileAtomic(pendingPath(), *during.pending));
  (void)removeFile(failedPath());
  pointed_.clear();
  starts_.clear();
  exits_.clear();
  updateWorld().programFile = [guard] { return guard; };
  EXPECT_TRUE(runsAsGuard());
  startupUpdate(cfg_);
  updateWorld().programFile = [this] { return program_; };
  EXPECT_EQ(programText(), "old program 0.8.0");
  EXPECT_EQ(exits_, std::vector<int>{0});
  ASSERT_EQ(starts_.size(), 2u);
  EXPECT_EQ(starts_[1].first, pathToUtf8(program_));
  EXPECT_EQ(pointed_, std::vector<std::string>{"Dorvanelle-previous.exe -> Dorvanelle.exe"});
  EXPECT_FALSE(autostart());
  EXPECT_TRUE(recentlyFailed("0.9.0"));
}

}  // namespace
}  // namespace dv
