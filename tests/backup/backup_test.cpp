#include "backup/backup.h"

#include <gtest/gtest.h>

#include <functional>
#ifndef _WIN32
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif
#include <map>
#include <mutex>

#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/strings.h"
#include "base/utf.h"
#include "core/told.h"
#include "self_process.h"
#include "server/features.h"
#include "server/loopback.h"

namespace dv {
namespace {

using testing::HttpServer;
using testing::Reply;
using testing::Seen;

TEST(BackupState, FileTextIsExactAndReadsBack) {
  backupState empty;
  EXPECT_EQ(backupStateJson(empty), "{\n  \"files\": null,\n  \"enabled\": false\n}");
  backupState full{{"C:\\к\\a.zip", "C:\\к\\b.zip"},
                   "C:\\к\\c.zip.part",
                   "b.zip",
                   2,
                   "c.zip",
                   1767225600,
                   "пришло 1 из 2 байт",
                   true};
  EXPECT_EQ(backupStateJson(full),
            "{\n  \"files\": [\n    \"C:\\\\к\\\\a.zip\",\n    \"C:\\\\к\\\\b.zip\"\n  ],\n"
            "  \"part\": \"C:\\\\к\\\\c.zip.part\",\n  \"name\": \"b.zip\",\n  \"fails\": 2,\n"
            "  \"fail_name\": \"c.zip\",\n  \"when\": 1767225600,\n"
            "  \"error\": \"пришло 1 из 2 байт\",\n  \"enabled\": true\n}");
  EXPECT_EQ(parseBackupState(backupStateJson(full)), full);
  EXPECT_EQ(parseBackupState("{\"FILES\": [\"x\"], \"Enabled\": true}").Files,
            std::vector<std::string>{"x"});
  EXPECT_EQ(parseBackupState("not json"), backupState{});
}

TEST(BackupNames, OnlyPlainNamesOfTheFolderItself) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"backup-2026-12-31.zip", true},
      {"Копия 31.12.zip", true},
      {"a", true},
      {"", false},
      {"..\\x.zip", false},
      {"../x.zip", false},
      {"dir/x.zip", false},
      {"C:x.zip", false},
      {".hidden", false},
      {"..", false},
      {"a.zip.part", false},
      {"a.zip.PART", false},
      {"a*.zip", false},
      {"a?.zip", false},
      {"a\".zip", false},
      {"a<b>.zip", false},
      {"a|b.zip", false},
      {"NUL.zip", false},
      {"nul", false},
      {"CON", false},
      {"com1.tar.gz", false},
      {"LPT9.zip", false},
      {"COM¹.zip", false},
      {"AUX .zip", false},
      {"COM10.zip", true},
      {"CONSOLE.zip", true},
      {"a.zip.", false},
      {"a.zip ", false},
      {"a\tb.zip", false},
      {"a\nb.zip", false},
      {"a\x7f.zip", false},
      {"\xff\xfe.zip", false},
      {"копия\u202Epiz.exe", false},
      {"a\u202Ab.zip", false},
      {"a\u2066b.zip", false},
      {"a\u200Fb.zip", false},
      {"a\u061Cb.zip", false},
      {"a\u2010b.zip", true},
  };
  for (const Case& c : cases) EXPECT_EQ(safeName(c.name), c.ok) << c.name;
  EXPECT_TRUE(safeName(std::string(250, 'a')));
  EXPECT_FALSE(safeName(std::string(251, 'a')));
}

TEST(BackupErrors, HardErrorIsRecognisedThroughAnyWrapping) {
  Error cause("диск полон");
  Error hard = hardError(cause);
  EXPECT_EQ(hard.message(), "диск полон");
  EXPECT_TRUE(isHardError(Error::wrap("копия", Error::wrap("ещё", hard))));
  EXPECT_TRUE(Error::wrap("копия", hard).is(cause));
  EXPECT_FALSE(isHardError(Error::wrap("копия", cause)));
}

// A data folder and a backup folder of the test's own, a server that plays
// /agent/backup, /agent/backup/taken and the archive downloads (with Range).
class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = pathFromUtf8(testing::tempDir(std::string("backup-") + info->name()));
    setEnv("AppData", pathToUtf8(root_));
    folder_ = root_ / pathFromUtf8("Копии с пробелом");
    cfg_.Server = server_.url();
    cfg_.BackupDir = pathToUtf8(folder_);
    cfg_.setAuth("tok", "dev");
    setFeatures({"backup"});
  }
  void TearDown() override { waitBackupReports(std::chrono::seconds(30)); }

  void offer(std::string json) {
    std::lock_guard lock(mu_);
    offer_ = std::move(json);
  }
  void archive(const std::string& path, std::string data) {
    std::lock_guard lock(mu_);
    files_[path] = std::move(data);
  }
  // Next download of `path` ends after this many bytes.
  void breakAfter(size_t n) {
    std::lock_guard lock(mu_);
    breakAfter_ = n;
  }
  std::vector<Seen> seen(std::string_view prefix) {
    std::lock_guard lock(mu_);
    std::vector<Seen> out;
    for (const Seen& s : seen_)
      if (s.target.starts_with(prefix)) out.push_back(s);
    return out;
  }
  std::string offerFor(const std::string& name, const std::string& data, int keep = 0,
                       int checkEvery = 0, bool digest = true) {
    return format(
        "{\"enabled\":true,\"name\":%s,\"size\":%d,\"sha256\":\"%s\",\"url\":\"%s/f/%s\","
        "\"keep\":%d,\"check_every\":%d}",
        jsonQuote(name), data.size(), digest ? sha256Hex(data) : "", server_.url(), name, keep,
        checkEvery);
  }

  Config cfg_;
  std::filesystem::path root_, folder_;

 private:
  Reply answer(const Seen& s) {
    std::lock_guard lock(mu_);
    seen_.push_back(s);
    if (s.target == "/agent/backup") return Reply::json(offer_);
    if (s.target == "/agent/backup/taken") return Reply::json("{}");
    auto it = files_.find(s.target);
    if (it == files_.end()) return Reply::json("{\"error\":\"нет\"}", 404);
    std::string data = it->second;
    size_t from = 0;
    std::string range = s.header("Range");
    if (range.starts_with("bytes=")) from = std::stoull(range.substr(6));
    Reply r;
    if (from > 0) {
      r.status = 206;
      r.headers = {{"Content-Range", format("bytes %d-%d/%d", from, data.size() - 1, data.size())}};
    }
    r.body = data.substr(std::min(from, data.size()));
    if (breakAfter_) {
      r.cutLength = r.body.size();
      r.body = r.body.substr(0, breakAfter_);
      r.mode = Reply::Mode::Cut;
      breakAfter_ = 0;
    }
    return r;
  }
  std::mutex mu_;
  std::string offer_ = "{}";
  std::map<std::string, std::string> files_;
  size_t breakAfter_ = 0;
  std::vector<Seen> seen_;
  HttpServer server_{[this](const Seen& s) { return answer(s); }};
};

TEST_F(Backup, TakesTheArchiveChecksItAndReportsOnce) {
  std::string data(100000, 'z');
  archive("/f/a.zip", data);
  offer(offerFor("a.zip", data));
  BackupCheck c = backupNow(cfg_);
  ASSERT_FALSE(c.error) << c.error->message();
  EXPECT_EQ(c.wait, std::chrono::seconds(3600));
  EXPECT_EQ(readFile(folder_ / "a.zip").value(), data);
  EXPECT_FALSE(fileExists(folder_ / "a.zip.part"));
  backupState st = loadBackupState();
  EXPECT_EQ(st.Files, std::vector<std::string>{pathToUtf8(folder_ / "a.zip")});
  EXPECT_EQ(st.Name, "a.zip");
  EXPECT_TRUE(st.Enabled);
  EXPECT_TRUE(st.Part.empty());
  ASSERT_TRUE(waitBackupReports(std::chrono::seconds(10)));
  auto taken = seen("/agent/backup/taken");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].body, "{\"name\":\"a.zip\",\"ok\":true,\"error\":\"\"}");
  // The archive is here with its size: nothing downloaded, nothing reported.
  EXPECT_FALSE(backupNow(cfg_).error);
  waitBackupReports(std::chrono::seconds(10));
  EXPECT_EQ(seen("/f/").size(), 1u);
  EXPECT_EQ(seen("/agent/backup/taken").size(), 1u);
}

TEST_F(Backup, ABrokenDownloadResumesFromTheBytesOnDisk) {
  std::string data;
  for (int i = 0; i < 50000; ++i) data += static_cast<char>('a' + i % 26);
  archive("/f/b.zip", data);
  offer(offerFor("b.zip", data));
  breakAfter(20000);
  BackupCheck first = backupNow(cfg_);
  ASSERT_TRUE(first.error);
  EXPECT_FALSE(isHardError(*first.error));
  EXPECT_EQ(first.wait, std::chrono::seconds(600));
  backupState st = loadBackupState();
  EXPECT_EQ(st.Part, pathToUtf8(folder_ / "b.zip.part"));
  EXPECT_EQ(st.Fails, 1);
  EXPECT_EQ(st.FailName, "b.zip");
  EXPECT_EQ(fileSize(folder_ / "b.zip.part"), 20000);
  // A first failure is not reported.
  EXPECT_TRUE(seen("/agent/backup/taken").empty());

  BackupCheck second = backupNow(cfg_);
  ASSERT_FALSE(second.error) << second.error->message();
  auto downloads = seen("/f/b.zip");
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[1].header("Range"), "bytes=20000-");
  EXPECT_EQ(readFile(folder_ / "b.zip").value(), data);
  st = loadBackupState();
  EXPECT_EQ(st.Fails, 0);
  EXPECT_TRUE(st.Error.empty());
  // Downloads go without the agent's key.
  EXPECT_EQ(seen("/agent/backup").back().header("Authorization"), "Bearer tok");
  EXPECT_TRUE(seen("/f/").back().header("Authorization").empty());
}

TEST_F(Backup, FromTheThirdFailureInARowEveryFailureIsReported) {
  offer(format("{\"enabled\":true,\"name\":\"e.zip\",\"size\":10,\"url\":\"%s/f/none\"}",
               cfg_.Server));
  for (int i = 1; i <= 4; ++i) {
    BackupCheck c = backupNow(cfg_);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->message(), "HTTP 404");
    ASSERT_TRUE(waitBackupReports(std::chrono::seconds(10)));
    EXPECT_EQ(seen("/agent/backup/taken").size(), i < 3 ? 0u : i - 2u) << i;
    EXPECT_EQ(loadBackupState().Fails, i);
  }
  EXPECT_EQ(seen("/agent/backup/taken").back().body,
            "{\"name\":\"e.zip\",\"ok\":false,\"error\":\"HTTP 404\"}");
}

TEST_F(Backup, ADigestMismatchDeletesThePartAndIsReportedAtOnce) {
  std::string data(3000, 'q');
  archive("/f/c.zip", data);
  std::string wrong = offerFor("c.zip", data);
  wrong.replace(wrong.find(sha256Hex(data)), 64, std::string(64, '0'));
  offer(wrong);
  BackupCheck c = backupNow(cfg_);
  ASSERT_TRUE(c.error);
  EXPECT_TRUE(isHardError(*c.error));
  EXPECT_EQ(c.error->message(), "архив c.zip пришёл испорченным (sha256 не сходится), удалён");
  EXPECT_EQ(c.wait, std::chrono::seconds(3600));
  EXPECT_FALSE(fileExists(folder_ / "c.zip.part"));
  EXPECT_FALSE(fileExists(folder_ / "c.zip"));
  ASSERT_TRUE(waitBackupReports(std::chrono::seconds(10)));
  auto taken = seen("/agent/backup/taken");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_NE(taken[0].body.find("\"ok\":false"), std::string::npos);
  // The next check starts over, and an upper-case digest is as good.
  std::string upper = offerFor("c.zip", data);
  size_t at = upper.find(sha256Hex(data));
  upper.replace(at, 64, asciiUpper(sha256Hex(data)));
  offer(upper);
  EXPECT_FALSE(backupNow(cfg_).error);
  EXPECT_EQ(seen("/f/c.zip").back().header("Range"), "");
}

TEST_F(Backup, KeepPrunesOnlyListedArchivesAndNeverTheNewest) {
  ASSERT_TRUE(writeFileAtomic(folder_ / "мой файл.txt", "свой"));
  for (const char* name : {"1.zip", "2.zip", "3.zip"}) {
    archive(std::string("/f/") + name, name);
    offer(offerFor(name, name, 2));
    ASSERT_FALSE(backupNow(cfg_).error) << name;
  }
  EXPECT_FALSE(fileExists(folder_ / "1.zip"));
  EXPECT_TRUE(fileExists(folder_ / "2.zip"));
  EXPECT_TRUE(fileExists(folder_ / "3.zip"));
  EXPECT_TRUE(fileExists(folder_ / "мой файл.txt"));
  EXPECT_EQ(loadBackupState().Files, (std::vector<std::string>{pathToUtf8(folder_ / "2.zip"),
                                                               pathToUtf8(folder_ / "3.zip")}));

  backupState st;
  st.Files = {pathToUtf8(folder_ / "gone.zip"), pathToUtf8(folder_ / "3.zip")};
  prune(st, 1);
  EXPECT_EQ(st.Files, std::vector<std::string>{pathToUtf8(folder_ / "3.zip")});
  prune(st, 0);  // seven
  EXPECT_EQ(st.Files.size(), 1u);
}

// A kept copy goes only when a verified one takes its place: the server
// changing the name's letter case (one file on Windows), the user's own file
// of the server's name, a partial of an older archive and no digest to tell.
TEST_F(Backup, AKeptCopyIsReplacedOnlyByAVerifiedOne) {
  struct Step {
    std::string name, data;
    bool digest;
  };
  struct Case {
    std::string title;
    std::function<void(const std::filesystem::path& folder)> before;
    std::vector<Step> steps;
    // What the folder holds afterwards (Windows folds the case of names).
    std::map<std::string, std::string> files;
  } cases[] = {
      {"the name's letter case changes",
       nullptr,
       {{"Backup.zip", "first archive", true}, {"backup.zip", "second archive", true}},
       {{"backup.zip", "second archive"}}},
      {"the user's own file has the server's name",
       [](const std::filesystem::path& folder) {
         ASSERT_TRUE(writeFileAtomic(folder / pathFromUtf8("Отчёт.xlsx"), "свой отчёт"));
       },
       {{"Отчёт.xlsx", "archive one", true}, {"Отчёт.xlsx", "archive one", true}},
       {{"Отчёт.xlsx", "свой отчёт"}, {"Отчёт (2).xlsx", "archive one"}}},
      {"a partial of an older archive, no digest",
       [](const std::filesystem::path& folder) {
         ASSERT_TRUE(writeFileAtomic(folder / "d.zip.part", "OLDOLD"));
       },
       {{"d.zip", "NEWNEWNEWNEW", false}},
       {{"d.zip", "NEWNEWNEWNEW"}}},
      {"a partial of an older archive with the same size, digest given",
       [](const std::filesystem::path& folder) {
         ASSERT_TRUE(writeFileAtomic(folder / "e.zip.part", "OLDOLDOLDOLD"));
       },
       {{"e.zip", "NEWNEWNEWNEW", true}},
       {{"e.zip", "NEWNEWNEWNEW"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove_all(folder_);
    (void)removeFile(backupStatePath());
    ASSERT_TRUE(makeDirs(folder_));
    if (c.before) {
      c.before(folder_);
      backupState st;
      st.Part = pathToUtf8(folder_ / "d.zip.part");  // the older download was ours
      if (c.title.find("same size") != std::string::npos)
        st.Part = pathToUtf8(folder_ / "e.zip.part");
      if (c.title.find("user") == std::string::npos) ASSERT_TRUE(st.save());
    }
    for (const Step& s : c.steps) {
      // Served under a Latin address: the name is only the file's.
      std::string address = "/f/" + sha256Hex(s.name).substr(0, 8);
      archive(address, s.data);
      std::string o = offerFor(s.name, s.data, 1, 0, s.digest);
      o.replace(o.find("/f/" + s.name), 3 + s.name.size(), address);
      offer(o);
      BackupCheck r = backupNow(cfg_);
      ASSERT_FALSE(r.error) << s.name << ": " << r.error->message();
    }
    std::map<std::string, std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder_))
      found[pathToUtf8(e.path().filename())] = readFile(e.path()).value();
    if (c.files.begin()->first == "backup.zip") {
      // On Linux the first name is another file, and no longer ours; the
      // second is kept, whatever the folder thinks of letter case.
      bool second = false;
      for (const auto& [name, data] : found)
        second |= asciiLower(name) == "backup.zip" && data == "second archive";
      EXPECT_TRUE(second);
      EXPECT_EQ(loadBackupState().Files,
                std::vector<std::string>{pathToUtf8(folder_ / "backup.zip")});
    } else {
      EXPECT_EQ(found, c.files);
    }
  }
  // The newest copy in another letter case is the newest: never deleted.
  ASSERT_TRUE(writeFileAtomic(folder_ / "Backup.zip", "kept"));
  backupState st;
  st.Files = {pathToUtf8(folder_ / "Backup.zip"), pathToUtf8(folder_ / "backup.zip")};
  prune(st, 1);
  EXPECT_EQ(readFile(folder_ / "Backup.zip").value_or("<deleted>"), "kept");
}

TEST_F(Backup, WaitsAndRefusalsFollowTheAnswer) {
  using std::chrono::seconds;
  struct Case {
    std::string answer;
    seconds wait;
    const char* error;  // start of the error text, or nullptr
  } cases[] = {
      {"{\"enabled\":true,\"name\":\"\",\"check_every\":0}", seconds(3600), nullptr},
      {"{\"enabled\":true,\"name\":\"\",\"check_every\":120}", seconds(3600), nullptr},
      {"{\"enabled\":true,\"name\":\"\",\"check_every\":300}", seconds(300), nullptr},
      {"{\"enabled\":true,\"name\":\"\"}", seconds(3600), nullptr},
      {"{\"enabled\":false,\"name\":\"x.zip\",\"size\":5,\"url\":\"/f/x\"}", seconds(3600),
       nullptr},
      {"{\"enabled\":true,\"ready\":false,\"name\":\"x.zip\",\"size\":5,\"url\":\"/f/x\"}",
       seconds(3600), nullptr},
      {"{\"enabled\":true,\"name\":\"..\\\\x.zip\",\"size\":5,\"url\":\"/f/x\"}", seconds(3600),
       "сервер прислал архив без имени, адреса или размера: \"..\\\\x.zip\""},
      {"{\"enabled\":true,\"name\":\"NUL.zip\",\"size\":5,\"url\":\"/f/x\"}", seconds(3600),
       "сервер прислал архив без имени, адреса или размера: \"NUL.zip\""},
      {"{\"enabled\":true,\"name\":\"x.zip\",\"size\":-5,\"url\":\"/f/x\"}", seconds(3600),
       "сервер прислал архив без имени"},
      {"{\"enabled\":true,\"name\":\"x.zip\",\"size\":5,\"url\":\"\"}", seconds(3600),
       "сервер прислал архив без имени"},
      {"{\"enabled\":true,\"name\":\"x.zip\",\"size\":\"5\",\"url\":\"/f/x\"}", seconds(1800),
       "сервер ответил не JSON"},
      {"{\"enabled\":true,\"name\":\"x.zip\",\"size\":1e300,\"url\":\"/f/x\"}", seconds(1800),
       "сервер ответил не JSON"},
      {"[1]", seconds(1800), "сервер ответил не JSON"},
  };
  for (const Case& c : cases) {
    offer(c.answer);
    BackupCheck r = backupNow(cfg_);
    EXPECT_EQ(r.wait, c.wait) << c.answer;
    if (c.error) {
      ASSERT_TRUE(r.error) << c.answer;
      EXPECT_TRUE(r.error->message().starts_with(c.error)) << r.error->message();
    } else {
      EXPECT_FALSE(r.error) << c.answer << ": " << r.error->message();
    }
  }
  EXPECT_TRUE(seen("/f/").empty());
  EXPECT_FALSE(fileExists(folder_ / "x.zip"));
  // enabled false was written although nothing was downloaded.
  offer("{\"enabled\":false}");
  backupNow(cfg_);
  EXPECT_FALSE(loadBackupState().Enabled);
  offer("{\"enabled\":true}");
  backupNow(cfg_);
  EXPECT_TRUE(loadBackupState().Enabled);
}

TEST_F(Backup, TheLoopChecksOnlyWithTheFeatureAndWaitsTenMinutesAfterAFailure) {
  setFeatures({"chat"});
  EXPECT_EQ(backupLoopTurn(cfg_), std::chrono::seconds(600));
  EXPECT_TRUE(seen("/agent/backup").empty());
  setFeatures({"backup"});
  offer("{\"enabled\":true,\"check_every\":900}");
  EXPECT_EQ(backupLoopTurn(cfg_), std::chrono::seconds(900));
  offer("{\"enabled\":true,\"name\":\"d.zip\",\"size\":10,\"url\":\"" +
        std::string("http://127.0.0.1:1/x") + "\"}");
  EXPECT_EQ(backupLoopTurn(cfg_), std::chrono::seconds(600));
}

TEST_F(Backup, TheFolderMustBeAbsoluteAndWritable) {
  std::string before = cfg_.BackupDir;
  auto rel = setBackupDir(cfg_, "копии");
  ASSERT_FALSE(rel);
  EXPECT_EQ(rel.error().message(), "нужен полный путь к папке");
  EXPECT_EQ(cfg_.BackupDir, before);
  std::filesystem::path chosen = root_ / pathFromUtf8("Новая папка") / "копии";
  std::string messy = pathToUtf8(root_ / pathFromUtf8("Новая папка") / "x" / ".." / "." / "копии");
  ASSERT_TRUE(setBackupDir(cfg_, messy));
  EXPECT_EQ(cfg_.BackupDir, pathToUtf8(chosen));
  EXPECT_TRUE(isDirectory(chosen));
  EXPECT_FALSE(fileExists(chosen / ".dorvanelle-probe"));
  EXPECT_NE(readFile(root_ / "Dorvanelle" / "config.json").value().find("backup_dir"),
            std::string::npos);
  EXPECT_EQ(defaultBackupDir().filename(), pathFromUtf8("Резервная копия Тиркалона"));
}

#ifndef _WIN32
// A real full disk: a 2 MiB file system of the test's own as the backup folder
// (mounting needs root; the test is skipped without it).
TEST_F(Backup, AFullFolderMakesRoomFromOldCopiesOrTellsTheUser) {
  std::filesystem::create_directories(folder_);
  if (::mount("tmpfs", pathToUtf8(folder_).c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "no tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{pathToUtf8(folder_)};
  auto bytes = [](char c) { return std::string(700 << 10, c); };
  for (const char* name : {"1.zip", "2.zip"}) {
    archive(std::string("/f/") + name, bytes(name[0]));
    offer(offerFor(name, bytes(name[0]), 2));
    BackupCheck c = backupNow(cfg_);
    ASSERT_FALSE(c.error) << c.error->message();
  }
  // keep 2: no room for a third until the oldest goes; the newer stays.
  archive("/f/3.zip", bytes('3'));
  offer(offerFor("3.zip", bytes('3'), 2));
  BackupCheck c = backupNow(cfg_);
  ASSERT_FALSE(c.error) << c.error->message();
  EXPECT_FALSE(fileExists(folder_ / "1.zip"));
  EXPECT_EQ(readFile(folder_ / "2.zip").value_or("").size(), bytes('2').size());
  EXPECT_EQ(readFile(folder_ / "3.zip").value_or(""), bytes('3'));
  EXPECT_TRUE(toldNow().empty());

  // keep 1: the one complete copy is never given up for one that may not
  // fit: refused before a byte is written, reported at once, told with the folder.
  ASSERT_TRUE(waitBackupReports(std::chrono::seconds(10)));
  size_t reportsBefore = seen("/agent/backup/taken").size();
  std::string big(1200 << 10, '4');
  archive("/f/4.zip", big);
  offer(offerFor("4.zip", big, 1));
  c = backupNow(cfg_);
  ASSERT_TRUE(c.error);
  EXPECT_TRUE(c.error->is(errNoRoom)) << c.error->message();
  EXPECT_EQ(c.error->message().rfind("на диске нет места: нужно 2 МБ, свободно", 0), 0u)
      << c.error->message();
  EXPECT_FALSE(fileExists(folder_ / "4.zip.part"));
  EXPECT_TRUE(fileExists(folder_ / "3.zip"));
  EXPECT_TRUE(loadBackupState().Part.empty());
  ASSERT_TRUE(waitBackupReports(std::chrono::seconds(10)));
  auto taken = seen("/agent/backup/taken");
  ASSERT_EQ(taken.size(), reportsBefore + 1);
  EXPECT_NE(taken.back().body.find("\"ok\":false"), std::string::npos);
  auto told = toldNow();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].text.find(pathToUtf8(folder_)), std::string::npos) << told[0].text;
  EXPECT_NE(told[0].text.find("нет места"), std::string::npos);
  EXPECT_EQ(told[0].tip, "Копии не сохраняются: на диске нет места");

  // Room made by the user: the next check takes it, and the notice goes.
  ASSERT_TRUE(removeFile(folder_ / "2.zip"));
  c = backupNow(cfg_);
  ASSERT_FALSE(c.error) << c.error->message();
  EXPECT_EQ(readFile(folder_ / "4.zip").value_or(""), big);
  EXPECT_TRUE(toldNow().empty());
}
#endif

}  // namespace
}  // namespace dv
