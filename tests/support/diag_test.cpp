// The diagnostic report: what it holds (and never holds), its summary, the
// log end, the upload and its answers, the offline zip.
#include "support/diag.h"

#include <set>

#include "base/files.h"
#include "base/json.h"
#include "base/shell.h"
#include "base/zip.h"
#include "build_settings.h"
#include "channels_fixture.h"
#include "core/history.h"
#include "drop/drop_last.h"
#include "drop/printer_settings.h"
#ifndef _WIN32
#include "base/reader_check.h"
#endif

namespace dv {
namespace {

using testing::Reply;

// The home folder is matched in three spellings: as it is, with the backslashes doubled as JSON
// writes them, and with forward slashes. Very short homes are left alone: the four characters of
// C:\a are replaced, the three of /ab are not. An empty home changes nothing, and a path that
// merely begins like the home folder stays as it was.
TEST(ScrubHome, EveryFormOfTheHomeFolder) {
  const std::string home = "C:\\Users\\Анна";
  struct Case {
    std::string home, text, want;
  } cases[] = {
      {home, "C:\\Users\\Анна\\Desktop\\a.pdf", "~\\Desktop\\a.pdf"},
      {home, R"({"file":"C:\\Users\\Анна\\x.pdf"})", R"({"file":"~\\x.pdf"})"},
      {home, "C:/Users/Анна/x.pdf and C:\\Users\\Анна", "~/x.pdf and ~"},
      {home, "C:\\Users\\Ан", "C:\\Users\\Ан"},
      {"/home/u", "/home/u/a /home/u", "~/a ~"},
      {"C:\\a", "C:\\a\\b", "~\\b"},
      {"/ab", "/ab/c", "/ab/c"},
      {"", "text", "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrubHomeOf(c.text, c.home), c.want) << c.text;
}

// Bad bytes are replaced one for one, so \xff\xfe gives two question marks. A replacement
// character that was already validly encoded in the text is kept, and a lead byte with nothing
// after it counts as bad.
TEST(ValidUtf8Text, BadBytesBecomeQuestionMarks) {
  EXPECT_EQ(validUtf8Text("ок \xff\xfe ok \xEF\xBF\xBD"), "ок ?? ok \xEF\xBF\xBD");
  EXPECT_EQ(validUtf8Text("\xd0"), "?");
}

using Diag = ChannelsTest;

TEST_F(Diag, LogTail) {
  auto logPath = dataDir() / "agent.log";
  EXPECT_EQ(logTail(65536), "");
  ASSERT_TRUE(writeFileAtomic(logPath, "a\nb\xff\n"));
  EXPECT_EQ(logTail(65536), "a\nb?\n");
  std::string lines;
  // Each Cyrillic letter takes two bytes, so the 10000 lines come to 178890 bytes, well past the
  // limit. A cut at a fixed byte count could land inside a line or even inside a letter, which is
  // what the checks below look for.
  for (int i = 0; i < 10000; ++i) lines += "строка " + std::to_string(i) + "\n";
  ASSERT_GT(lines.size(), 65536u);
  ASSERT_TRUE(writeFileAtomic(logPath, lines));
  std::string tail = logTail(65536);
  EXPECT_LE(tail.size(), 65536u);
  EXPECT_TRUE(tail.starts_with("строка ")) << tail.substr(0, 40);
  EXPECT_TRUE(lines.ends_with(tail));
  // The byte just before the tail in the full log has to be a line break. The index stays in range
  // because the log is longer than 65536 bytes and the tail is not.
  EXPECT_EQ(lines[lines.size() - tail.size() - 1], '\n') << "starts with a whole line";
}

TEST(DiagSummary, Texts) {
  TargetChoice none{{}, Error("Выберите принтер в окне Dorvanelle.")};
  TargetChoice local{
      {"tcp:10.0.0.5:9100", {58, 40, 2, 203, false, "", 0}, "local", "window", "tspl", "guess"},
      std::nullopt};
  // Builds a history line through historyLine, so diagSummary gets the same text form that it has
  // to parse.
  auto entry = [](std::string kind, std::string file, bool ok, std::string error) {
    printEntry e;
    e.Kind = kind;
    e.File = file;
    e.OK = ok;
    e.Error = error;
    return historyLine(e);
  };
  const std::string head = "Dorvanelle 0.8.0, Windows 10.0.19045 amd64";
  // The last history line is the one reported: with a drop followed by a job, the job is named. An
  // error loses its final full stop in the summary, and a line that is not JSON is skipped without
  // spoiling the rest.
  EXPECT_EQ(diagSummary("Windows 10.0.19045 amd64", none, "", {}), head + "; принтер не выбран");
  EXPECT_EQ(diagSummary("Windows 10.0.19045 amd64", local, "Сеть 10.0.0.5",
                        {entry("drop", "a.pdf", true, ""), entry("job", "", true, "")}),
            head + "; принтер «Сеть 10.0.0.5», " + targetParts(local.target) +
                " (свои настройки); последняя печать: задание из приложения напечатан");
  EXPECT_EQ(diagSummary("Windows 10.0.19045 amd64", none, "",
                        {entry("drop", "этикетка.pdf", false, "Принтер не отвечает.")}),
            head + "; принтер не выбран; последняя печать: «этикетка.pdf» — Принтер не отвечает");
  EXPECT_EQ(diagSummary("Windows 10.0.19045 amd64", none, "", {"{not json"}),
            head + "; принтер не выбран");

  // The limit counts characters, not bytes, and includes the ellipsis: 18 characters of
  // "Dorvanelle 0.8.0, ", 261 of x and the "…" make 280.
  std::string longOs(300, 'x');
  std::string cut = diagSummary(longOs, none, "", {});
  EXPECT_EQ(utf8Length(cut), 280u);
  EXPECT_TRUE(cut.ends_with("x…"));
  // The fixed text around the system name is 37 characters, so 243 of y bring the summary to
  // exactly 280. In bytes it is 295, because 15 letters are Cyrillic, so a limit in bytes would
  // cut it.
  std::string exact = diagSummary(
      std::string(280 - utf8Length("Dorvanelle 0.8.0, ; принтер не выбран"), 'y'), none, "", {});
  EXPECT_EQ(utf8Length(exact), 280u);
  EXPECT_FALSE(exact.ends_with("…")) << "280 characters are kept whole";
}

// Points the home variable at a path inside the test's own folder, so that scrubbing has a known
// home to find and, where the Desktop is derived from that variable, files land there too.
class DiagReportTest : public ChannelsTest {
 public:
  // The base SetUp has to run first: it sets root_, from which the home path is built.
  void SetUp() override {
    ChannelsTest::SetUp();
    home = pathToUtf8(root() / "home");
    setEnv(homeVar, home);
  }
  // The environment belongs to the whole process, so the real home goes back before another test
  // can read it.
  void TearDown() override {
    setEnv(homeVar, savedHome);
    ChannelsTest::TearDown();
  }
  // A history, a last dropped file and a log that all name the home folder and the secrets.
  void fill() {
    // Puts the chat token in the history's error text, the agent token in the log, and the home
    // folder in both as well as in the dropped file's name. The tests can then show that scrubbing
    // reaches all of these places.
    printEntry e;
    e.Kind = "drop";
    e.File = home + "/Этикетки/a.pdf";
    e.Error = "не напечатан chat-token-1.";
    historyAdd(e);
    saveLastDrop(home + "/Этикетки/a.pdf", "%PDF-1.4 label", Error("Принтер не отвечает."));
    ASSERT_TRUE(
        writeFileAtomic(dataDir() / "agent.log", "открыт " + home + "/x\nтокен agent-token-1\n"));
  }
  std::vector<PrinterInfo> printers = {{"tcp:127.0.0.1:9100", "tcp", "127.0.0.1:9100"},
                                       {"usb:ZDesigner GK420d", "usb", "ZDesigner GK420d"}};
  std::string home;
#ifdef _WIN32
  const char* homeVar = "USERPROFILE";
#else
  const char* homeVar = "HOME";
#endif
  // Read while the fixture is being constructed, before SetUp overwrites the variable. It must
  // stay declared after homeVar, since members are initialised in the order of their declaration.
  std::string savedHome = getEnv(homeVar);
};

// Builds the report twice, first with no printer chosen and then with a choice saved, and checks
// both the exact set of keys and the scrubbed values.
TEST_F(DiagReportTest, EveryKeyNoSecretsNoHomeFolder) {
  fill();
  on("/agent/chat", Reply::json(passJson()));
  // The history names the chat token too, so holding it here gives the search for chat-token-1
  // below something real to test.
  ASSERT_TRUE(chatPassFor(cfg, false));  // the chat token is now held in memory
  DiagReport r = buildDiag(cfg, printers);
  Json j = parseJson(r.json).value();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The whole list is compared, so adding, dropping or renaming a key in the report fails here
  // until the list is changed as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "choice", "device", "features", "journal",
                                            "last_file", "local", "log", "os", "paired", "platform",
                                            "printers", "server", "settings", "summary", "target",
                                            "toolchain", "version"}));
  EXPECT_EQ(r.json.find("agent-token-1"), std::string::npos);
  EXPECT_EQ(r.json.find("chat-token-1"), std::string::npos);
  EXPECT_EQ(r.json.find(home), std::string::npos);
  EXPECT_EQ(j["version"], "0.8.0");
  EXPECT_EQ(j["platform"], "windows-amd64");
  EXPECT_EQ(j["device"], "dev-1");
  EXPECT_EQ(j["server"], server.url());
  EXPECT_EQ(j["paired"], true);
  EXPECT_EQ(j["os"], osVersion());
  // The check is conditional because null stands for a list that was not stored yet. Once one is
  // stored, even an empty one, the key holds an array.
  if (!featuresStored()) {
    EXPECT_TRUE(j["features"].is_null()) << "no list stored yet";
  }
  EXPECT_EQ(j["journal"].size(), 1u);
  EXPECT_EQ(j["journal"][0]["file"], "~/Этикетки/a.pdf");
  EXPECT_EQ(j["log"], "открыт ~/x\nтокен ***\n");
  EXPECT_EQ(j["last_file"]["kind"], "failed");
  EXPECT_EQ(j["last_file"]["name"], "~/Этикетки/a.pdf");
  EXPECT_EQ(r.fileData, "%PDF-1.4 label");
  EXPECT_EQ(j["printers"][1]["id"], "usb:ZDesigner GK420d");
  EXPECT_EQ(j["printers"][1]["protocol_guess"], guessProtocol("usb:ZDesigner GK420d"));
  EXPECT_EQ(j["printers"][1]["title"], printerTitles(printers)[1]);
  // With no printer saved the target carries an error instead of settings. The second report below
  // shows the reverse: a printer with its settings and no error key.
  EXPECT_EQ(j["target"]["error"], errNoDropPrinter.message());
  EXPECT_EQ(j["summary"], r.summary);
  EXPECT_TRUE(r.summary.find("; принтер не выбран; последняя печать: «~/Этикетки/a.pdf» — ") !=
              std::string::npos)
      << r.summary;

  // Storing an empty list turns features from null into []. The printer is saved with no settings
  // given, and the target still reports a width of 58.
  setFeatures({});
  ASSERT_TRUE(saveDropConf("tcp:127.0.0.1:9100", {}));
  j = parseJson(buildDiag(cfg, printers).json).value();
  EXPECT_EQ(j["features"], Json::array()) << "after unpairing the list is empty, not unknown";
  EXPECT_EQ(j["choice"], "tcp:127.0.0.1:9100");
  EXPECT_EQ(j["target"]["printer"], "tcp:127.0.0.1:9100");
  EXPECT_FALSE(j["target"].contains("error"));
  EXPECT_EQ(j["target"]["settings"]["w"], 58);
}

// One answer of the server to the upload, with the stored features and the chat's answer that go
// with it, and the outcome expected for the user, the log and the chat. An empty logLine means
// that the log is not checked.
struct SendCase {
  const char* name;
  Reply answer;
  std::vector<std::string> features;
  Reply chatSend;
  std::string message;
  std::string logLine;  // a line that starts so
  bool chatTried;
};

// The upload's outcome and the chat message are separate steps. The chat is tried just after an
// accepted upload and when the features include "chat". A refusal by the chat does not turn the
// upload into a failure; it changes the message shown to the user.
TEST_F(DiagReportTest, AnswersOfTheServer) {
  fill();
  on("/agent/chat", Reply::json(passJson()));
  const std::string noLink =
      "Разбор не отправился: нет связи с сервером. Попробуйте ещё раз через минуту.";
  // In the 413 case the user's text is tidied: the leading spaces go and the first letter becomes
  // a capital. The log keeps the reason as the server sent it, hence three spaces after the
  // status: one separator and two of the reason's own. A refusal without a reason, even at status
  // 200, reads to the user like a lost connection.
  SendCase cases[] = {
      {"401",
       Reply::json(R"({"error":"нет"})", 401),
       {"chat"},
       Reply::json(R"({"ok":true})"),
       "Разбор не отправился: Dorvanelle отвязан от аккаунта.",
       "",
       false},
      {"404",
       Reply::json("", 404),
       {"chat"},
       Reply::json(R"({"ok":true})"),
       "Разбор пока не принимается. Напишите нам в «Чат с Dorvanelle».",
       "",
       false},
      {"405",
       Reply::json("", 405),
       {},
       Reply::json(R"({"ok":true})"),
       "Разбор пока не принимается. Напишите нам в «Чат с Dorvanelle».",
       "",
       false},
      {"ok, no chat",
       Reply::json(R"({"ok":true,"id":"R-7"})"),
       {},
       Reply::json(R"({"ok":true})"),
       "Отправил разбор, посмотрим и ответим.",
       "разбор печати R-7 отправлен: Dorvanelle 0.8.0",
       false},
      {"ok, chat written",
       Reply::json(R"({"ok":true,"id":"R-8"})"),
       {"chat"},
       Reply::json(R"({"ok":true})"),
       "Отправил разбор, ответим в чате.",
       "разбор печати R-8 отправлен: ",
       true},
      {"ok, chat refused",
       Reply::json(R"({"ok":true,"id":"R-9"})"),
       {"chat"},
       Reply::json(R"({"ok":false,"why":"закрыт"})"),
       "Отправил разбор. Напишите в «Чат с Dorvanelle», что не так с печатью, ответим там.",
       "разбор печати: в чат не написал: чат не принял сообщение: закрыт",
       true},
      {"refused with a reason",
       Reply::json(R"({"ok":false,"error":"  слишком большой файл"})", 413),
       {},
       Reply::json(R"({"ok":true})"),
       "Разбор не отправился. Слишком большой файл.",
       "разбор печати: HTTP 413   слишком большой файл",
       false},
      {"ok false at 200",
       Reply::json(R"({"ok":false})"),
       {},
       Reply::json(R"({"ok":true})"),
       noLink,
       "разбор печати: HTTP 200 ",
       false},
      {"HTML",
       Reply::json("<html><body>502 Bad Gateway</body></html>", 502),
       {},
       Reply::json(R"({"ok":true})"),
       noLink,
       "разбор печати: HTTP 502",
       false},
  };
  for (SendCase& c : cases) {
    on("/agent/diag", c.answer);
    on("/chat/send", c.chatSend);
    setFeatures(c.features);
    // Both the server's list of requests and the log grow through all the cases, so their sizes
    // are noted before the call to tell this case's entries from earlier ones.
    size_t chats = requests("/chat/send").size();
    size_t lines = log().size();
    EXPECT_EQ(helpNow(cfg, printers), c.message) << c.name;
    auto diag = requests("/agent/diag").back();
    EXPECT_EQ(diag.method, "POST") << c.name;
    EXPECT_EQ(diag.header("Authorization"), "Bearer agent-token-1") << c.name;
    EXPECT_EQ(diag.header("User-Agent"), "Dorvanelle/0.8.0 (windows)") << c.name;
    EXPECT_TRUE(diag.header("Content-Type").starts_with("multipart/form-data; boundary="));
    // The agent token belongs in the Authorization header. The log file from fill() contains it,
    // so this shows that the log was scrubbed before it went into the body.
    EXPECT_EQ(diag.body.find("agent-token-1"), std::string::npos) << c.name;
    // Asks for a rise and not for exactly one more, because chatSend retries a refused message
    // with a fresh pass.
    EXPECT_EQ(requests("/chat/send").size() > chats, c.chatTried) << c.name;
    if (c.chatTried) {
      // The chat message closes with the id that the server gave the upload, for example ". Разбор
      // R-8.", so the two can be matched.
      std::string body = parseJson(requests("/chat/send").back().body).value()["body"];
      EXPECT_TRUE(body.starts_with("Разбор печати от программы: Dorvanelle 0.8.0")) << body;
      EXPECT_TRUE(body.ends_with(". Разбор " +
                                 parseJson(c.answer.body).value()["id"].get<std::string>() + "."))
          << body;
    }
#ifndef _WIN32
    // The fake server's strict parser reads the upload: the report, then the label.
    auto bodyFile = root() / "upload.bin";
    ASSERT_TRUE(writeFileAtomic(bodyFile, diag.body));
    // Starts at -1 so that a reader that does not report a status cannot pass for a success.
    int status = -1;
    auto parts = testing::runReader("multipart_check.py",
                                    {pathToUtf8(bodyFile), diag.header("Content-Type")}, &status);
    ASSERT_EQ(status, 0) << c.name;
    ASSERT_EQ(parts.size(), 2u) << c.name;
    Json report = parseJson(parts[0]).value(), file = parseJson(parts[1]).value();
    EXPECT_EQ(report["name"], "report");
    EXPECT_EQ(report["filename"], "report.json");
    EXPECT_EQ(report["type"], "application/json");
    EXPECT_EQ(file["name"], "file");
    // The form carries the whole scrubbed path as the file name, unlike the zip, which keeps its
    // last part alone.
    EXPECT_EQ(file["filename"], "~/Этикетки/a.pdf");
    EXPECT_EQ(file["type"], "application/octet-stream");
    // The 14 bytes given to saveLastDrop as 28 hex digits: the label itself is sent unchanged,
    // without scrubbing.
    EXPECT_EQ(file["data"], "255044462d312e34206c6162656c");
#endif
    if (!c.logLine.empty()) {
      auto all = log();
      bool found = false;
      // The search starts at the log size noted before the call, so a similar line from an earlier
      // case cannot satisfy this one.
      for (size_t i = lines; i < all.size(); ++i) found |= all[i].starts_with(c.logLine);
      EXPECT_TRUE(found) << c.name << ": " << c.logLine;
    }
  }
}

// Nothing is expected to listen on port 1, so the connection itself fails. The prefix ends in a
// colon and a space, which keeps lines such as "разбор печати R-7 отправлен" out of the count.
TEST_F(DiagReportTest, NoServerAtAll) {
  cfg.Server = "http://127.0.0.1:1";
  EXPECT_EQ(sendDiag(cfg, printers),
            "Разбор не отправился: нет связи с сервером. Попробуйте ещё раз через минуту.");
  EXPECT_EQ(logCount("разбор печати: "), 1u);
}

// With the error_code form, a folder that does not exist gives an empty set instead of an
// exception, so the Desktop may be listed before anything has created it.
std::set<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
  std::set<std::filesystem::path> out;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec)) out.insert(e.path());
  return out;
}

TEST_F(DiagReportTest, OfflineZipOnTheDesktop) {
  fill();
  // No setAuth call, so this configuration is unpaired. It still points at the running server, so
  // that any request made by mistake would be recorded and fail the test.
  Config unpaired;
  unpaired.Server = server.url();
  LocalTime t{2026, 1, 2, 3, 4, 5, 0};
  // Parts of the date and time are padded to two digits, and the time uses hyphens because Windows
  // does not allow a colon in a file name.
  EXPECT_EQ(diagZipName(t), "Dorvanelle разбор печати 2026-01-02 03-04-05.zip");
  const auto desktop = userDesktop();
  // The Desktop may already hold other files. New ones are found by comparing with this list, and
  // cleaning up removes nothing that was there before.
  const auto before = filesIn(desktop);
  std::vector<std::string> opened;
  bool opens = true;
  // Stands in for opening a link: it records the address and returns the current value of `opens`.
  // The capture is by reference, so setting that variable to false later makes the same opener
  // fail.
  auto opener = [&](std::string_view url) {
    opened.emplace_back(url);
    return opens;
  };
  std::string message = helpNow(unpaired, printers, opener);
  EXPECT_TRUE(server.seen().empty()) << "an unpaired agent never contacts the server";
  std::vector<std::filesystem::path> zips;
  for (const auto& p : filesIn(desktop))
    if (!before.contains(p)) zips.push_back(p);
  ASSERT_EQ(zips.size(), 1u);
  std::string name = pathToUtf8(zips[0].filename());
  EXPECT_TRUE(name.starts_with("Dorvanelle разбор печати 20") && name.ends_with(".zip")) << name;
  EXPECT_EQ(message, "Сохранил разбор на рабочем столе: «" + name +
                         "». Открыл чат поддержки, приложите этот файл в чат.");
  EXPECT_EQ(opened, std::vector<std::string>{build::kSupportChat});
  EXPECT_EQ(logCount("разбор печати без привязки: " + pathToUtf8(zips[0])), 1u);
#ifndef _WIN32
  int status = -1;
  auto entries = testing::runReader("zip_check.py", {pathToUtf8(zips[0])}, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(entries.size(), 2u);
  Json report = parseJson(entries[0]).value(), label = parseJson(entries[1]).value();
  EXPECT_EQ(report["name"], "report.json");
  // Inside the zip the label gets the prefix "label-" and loses its folders: ~/Этикетки/a.pdf
  // becomes label-a.pdf.
  EXPECT_EQ(label["name"], "label-a.pdf");
  EXPECT_EQ(label["data"], "255044462d312e34206c6162656c");  // "%PDF-1.4 label"
  std::string text;
  // The reader script gives the data as hex, so two digits are turned back into one byte at a
  // time: "7b" becomes "{".
  for (size_t i = 0; i + 1 < report["data"].get<std::string>().size(); i += 2)
    text +=
        static_cast<char>(std::stoi(report["data"].get<std::string>().substr(i, 2), nullptr, 16));
  EXPECT_TRUE(text.starts_with("{\n \"at\": ")) << text.substr(0, 30);
  EXPECT_EQ(parseJson(text).value()["paired"], false);
  EXPECT_EQ(text.find(home), std::string::npos);
#endif
  (void)removeFile(zips[0]);

  // The chat link does not open: the contact's handle instead.
  opens = false;
  // Calls the offline path directly. It saves another zip although the link fails, which is why
  // the new files are cleared away once more afterwards.
  message = diagOffline(unpaired, printers, opener);
  EXPECT_TRUE(message.ends_with("». Напишите нам в Telegram, " +
                                std::string(build::kSupportContact) +
                                ", и приложите этот файл в чат."))
      << message;
  for (const auto& p : filesIn(desktop))
    if (!before.contains(p)) (void)removeFile(p);

  // A folder that cannot be written: a file stands where it should be.
  auto blocked = root() / "blocked";
  ASSERT_TRUE(writeFileAtomic(blocked, "not a folder"));
  // A plain file cannot contain a Desktop folder, so saving has to come back as an error value and
  // not as an exception.
  auto saved =
      saveDiagZip(unpaired, printers, blocked / "Desktop", std::chrono::system_clock::now());
  EXPECT_FALSE(saved);
#ifndef _WIN32
  // The Desktop itself (the test's own home folder on this system).
  std::filesystem::remove_all(desktop);
  ASSERT_TRUE(writeFileAtomic(desktop, "not a folder"));
  opened.clear();
  // Without a saved file there is nothing to attach, so the opener must not be called and the user
  // gets the reason instead.
  message = diagOffline(unpaired, printers, opener);
  EXPECT_TRUE(message.starts_with("Разбор не сохранился: ")) << message;
  EXPECT_TRUE(message.ends_with(".")) << message;
  EXPECT_EQ(logCount("разбор печати не сохранился: "), 1u);
  EXPECT_TRUE(opened.empty());
#endif
}

// Whether there is a label entry depends on the data, not on the name: empty data gives the report
// alone, while data without a name becomes label-label. Folders are cut off at a backslash as well
// as at a forward slash.
TEST(DiagZip, EntriesAndNames) {
  struct Case {
    std::string fileName, data;
    std::vector<std::string> names;
  } cases[] = {
      {"", "", {"report.json"}},
      {"", "^XA^XZ", {"report.json", "label-label"}},
      {"C:\\Users\\a\\Этикетка 1.zpl", "^XA^XZ", {"report.json", "label-Этикетка 1.zpl"}},
      {"dir/b.pdf", "%PDF", {"report.json", "label-b.pdf"}},
  };
  for (const Case& c : cases) {
    DiagReport r{R"({"a":{"b":1}})", "s", c.fileName, c.data};
    auto zip = diagZip(r, LocalTime{2026, 5, 6, 7, 8, 10, 0});
    ASSERT_TRUE(zip);
    // Names stand in the central directory; find each one's header there.
    for (const std::string& n : c.names) EXPECT_NE(zip->find(n), std::string::npos) << n;
    // Neither the report nor the data in these cases contains "label-", so finding it means that a
    // label entry was written.
    EXPECT_EQ(zip->find("label-", 0) != std::string::npos, c.names.size() == 2) << c.fileName;
  }
  // The upload follows the same rule as the zip: data without a name is sent under the file name
  // "label", and empty data leaves the file part out altogether.
  auto body = diagBody(DiagReport{"{}", "s", "", "^XA"});
  ASSERT_TRUE(body);
  EXPECT_NE(body->body.find("name=\"file\"; filename=\"label\""), std::string::npos);
  body = diagBody(DiagReport{"{}", "s", "", ""});
  EXPECT_EQ(body->body.find("name=\"file\""), std::string::npos);
}

}  // namespace
}  // namespace dv
