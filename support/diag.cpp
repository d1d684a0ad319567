/*
 * Gathers the printing state into one JSON report and delivers it to the server or to the Desktop.
 * buildDiag collects settings, printers, history, the log tail and the last dropped file, passing
 * the free text through a filter for the home folder and the tokens. Its DiagReport then becomes a
 * multipart request in sendDiag or a zip archive in diagOffline, and helpNow picks the route by
 * whether the agent holds a token. Both routes turn success or failure into a sentence for the
 * user and leave the details in the log.
 */
#include "support/diag.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <map>

#include "base/files.h"
#include "base/format.h"
#include "base/http.h"
#include "base/json.h"
#include "base/shell.h"
#include "base/utf.h"
#include "base/zip.h"
#include "build_settings.h"
#include "core/history.h"
#include "core/log.h"
#include "core/paths.h"
#include "drop/drop_last.h"
#include "drop/printer_settings.h"
#include "drop/summary.h"
#include "server/call.h"
#include "server/features.h"
#include "support/chat.h"

namespace dv {

namespace {

constexpr uint64_t kLogTail = 65536;
constexpr uint64_t kMaxAnswer = 65536;
constexpr size_t kSummaryMax = 280;
constexpr char kNoLink[] =
    "Разбор не отправился: нет связи с сервером. Попробуйте ещё раз через минуту.";

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop would never end. buildDiag does pass
  // one when there is no token or no cached chat pass.
  if (from.empty()) return;
  // The search goes on after the inserted text, so a replacement is never itself replaced.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// A JSON object from a key table: keys in ascending byte order.
Json sortedObject(const std::map<std::string, Json>& table) {
  Json j = Json::object();
  for (const auto& [k, v] : table) j[k] = v;
  return j;
}

// The settings objects exactly as the settings files write them.
Json settingsMapJson(const PrinterSettingsMap& m) {
  // Going through the settings writer's text and back keeps the report in step with the file
  // format. Text that doesn't parse gives an empty object.
  auto j = parseJson(printerSettingsJson(m));
  return j ? std::move(*j) : Json::object();
}
// The writer takes a whole map, so a single printer's settings are wrapped under a throwaway key
// and taken out again.
Json settingsJson(const PrinterSettings& s) { return settingsMapJson({{"x", s}})["x"]; }

// Backslashes are turned first, so "C:\a\b.pdf" and "a/b.pdf" both give "b.pdf". A name that ends
// in a slash gives an empty string, for which diagZip has a substitute.
std::string baseName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Never deleted, so the cleanup of statics at exit can't take it from a thread that is still
// sending.
http::Client& diagClient() {
  static http::Client* client =
      new http::Client(http::Options{.timeout = std::chrono::seconds(120)});
  return *client;
}

}  // namespace

std::string scrubHomeOf(std::string_view text, std::string_view home) {
  std::string out(text);
  // A home as short as "/" or "C:\" would match inside unrelated paths and turn parts of them into
  // "~".
  if (utf8Length(home) < 4) return out;
  std::string doubled, slashed;
  for (char c : home) {
    doubled += c;
    if (c == '\\') doubled += '\\';
    slashed += c == '\\' ? '/' : c;
  }
  replaceAll(out, home, "~");
  replaceAll(out, doubled, "~");
  replaceAll(out, slashed, "~");
  return out;
}

std::string scrubHome(std::string_view text) { return scrubHomeOf(text, userHome()); }

std::string validUtf8Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    // decodeUtf8 moves i on, so the bytes from start to i are the exact source of this character.
    char32_t cp = decodeUtf8(text, i);
    // U+FFFD is also what a bad byte decodes to: tell them apart by the bytes.
    if (cp == 0xFFFD && text.substr(start, i - start) != "\xEF\xBF\xBD")
      out += '?';
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

std::string logTail(uint64_t bytes) {
  std::filesystem::path path = appDir() / "agent.log";
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  // A log of 100000 bytes with a limit of 65536 is read from offset 34464; a log within the limit
  // is read from 0.
  uint64_t from = size > bytes ? size - bytes : 0;
  in.seekg(static_cast<std::streamoff>(from));
  std::string text(static_cast<size_t>(size - from), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // If the log shrank after it was measured, fewer bytes arrive; the unread rest would otherwise
  // stay as zero bytes.
  text.resize(static_cast<size_t>(in.gcount()));
  if (from > 0) {
    // The offset can fall inside a line, or even inside a UTF-8 character, so everything up to the
    // first line break goes. When there is no line break, nothing is left.
    size_t nl = text.find('\n');
    text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
  }
  return scrubHome(validUtf8Text(text));
}

std::string diagSummary(std::string_view os, const TargetChoice& choice, std::string_view title,
                        const std::vector<std::string>& history) {
  std::string s = std::string("Dorvanelle ") + build::kVersion + ", " + std::string(os);
  if (choice.error) {
    s += "; принтер не выбран";
  } else {
    s += "; принтер «" + std::string(title) + "», " + targetParts(choice.target);
    if (choice.target.Source == "local") s += " (свои настройки)";
  }
  // The newest record is the last one. If it doesn't parse as an object, the summary simply says
  // nothing of a last print.
  if (!history.empty()) {
    if (auto j = parseJson(history.back()); j && j->is_object()) {
      std::string kind, file, error;
      bool printed = false;
      readString(*j, "kind", kind);
      readString(*j, "file", file);
      readString(*j, "error", error);
      readBool(*j, "ok", printed);
      std::string name = kind == "job" ? "задание из приложения" : "«" + file + "»";
      if (printed) {
        s += "; последняя печать: " + name + " напечатан";
      } else {
        // sendDiag puts its own full stop after the summary, so the error's would make two.
        if (error.ends_with('.')) error.pop_back();
        s += "; последняя печать: " + name + " — " + error;
      }
    }
  }
  // The limit counts characters, not bytes: 280 stay as they are, while 281 are cut to 279 plus
  // the ellipsis, which makes 280 again.
  if (utf8Length(s) > kSummaryMax) s = std::string(utf8Prefix(s, kSummaryMax - 1)) + "…";
  return s;
}

DiagReport buildDiag(const Config& cfg, const std::vector<PrinterInfo>& printers) {
  // Secrets that must never reach the report, whatever text carried them.
  const std::string secrets[] = {cfg.token(), cachedChatToken()};
  // Each text from outside that may quote a path or a token has to pass through here before it
  // enters the report.
  auto clean = [&](std::string_view text) {
    std::string out = scrubHome(text);
    for (const std::string& secret : secrets) replaceAll(out, secret, "***");
    return out;
  };

  PrinterSettingsMap server = loadPrinterSettings();
  dropConf drop = loadDropConf();
  TargetChoice choice = chooseTarget(server, drop.Printer, drop.Local);
  std::vector<std::string> titles = printerTitles(printers);
  // The printer's id serves as its title when the chosen printer isn't in the list.
  std::string title = choice.target.Printer;
  Json list = Json::array();
  for (size_t i = 0; i < printers.size(); ++i) {
    const PrinterInfo& p = printers[i];
    if (p.ID == choice.target.Printer) title = titles[i];
    Json d = Json::object();
    d["id"] = p.ID;
    d["kind"] = p.Kind;
    d["name"] = p.Name;
    d["title"] = titles[i];
    d["protocol_guess"] = guessProtocol(p.ID);
    list.push_back(std::move(d));
  }

  std::vector<std::string> history = historyTail(20);
  // Cleaned while still JSON text, so keys and values are both covered. The journal and the
  // summary use these same cleaned lines.
  for (std::string& line : history) line = clean(line);
  Json journal = Json::array();
  for (const std::string& line : history)
    if (auto j = parseJson(line)) journal.push_back(std::move(*j));

  DiagReport out;
  // Stays null when nothing was dropped or the description isn't an object. In the second case the
  // bytes are still kept, and diagBody and diagZip put in a name of their own.
  Json lastFile = nullptr;
  if (auto last = lastDrop()) {
    if (auto j = parseJson(clean(last->description)); j && j->is_object()) {
      readString(*j, "name", out.fileName);
      lastFile = std::move(*j);
    }
    out.fileData = std::move(last->data);
  }

  Json target = sortedObject({
      {"printer", choice.target.Printer},
      {"from", choice.target.From},
      {"source", choice.target.Source},
      {"settings", settingsJson(choice.target.Settings)},
      {"protocol", choice.target.Protocol},
      {"protocol_from", choice.target.ProtocolFrom},
  });
  // `error` is present only when choosing failed. The table is rebuilt so that the new key takes
  // its sorted place, ahead of `from`.
  if (choice.error) {
    std::map<std::string, Json> keys;
    for (auto& [k, v] : target.items()) keys[k] = v;
    keys["error"] = choice.error->message();
    target = sortedObject(keys);
  }
  // Null means that no list is stored, which a reader can tell from a stored but empty one.
  Json featureList = nullptr;
  if (featuresStored()) featureList = *features();

  const std::string os = osVersion();
  // The history is clean already, but the title and the target's fields come straight from the
  // printer list and the settings.
  out.summary = clean(diagSummary(os, choice, title, history));
  // `choice` is the printer named in the drop settings, while `target` is what chooseTarget made
  // of it. `paired` tells that a token exists without showing it.
  Json report = sortedObject({
      {"summary", out.summary},
      {"version", build::kVersion},
      {"os", os},
      {"platform", build::kPlatform},
      {"device", cfg.device()},
      {"server", cfg.Server},
      {"at", rfc3339Now()},
      {"target", target},
      {"choice", drop.Printer},
      {"settings", settingsMapJson(server)},
      {"local", settingsMapJson(drop.Local)},
      {"paired", !cfg.token().empty()},
      {"printers", list},
      {"journal", journal},
      {"log", clean(logTail(kLogTail))},
      {"last_file", lastFile},
      {"features", featureList},
      {"toolchain", "GCC " __VERSION__},
  });
  out.json = dumpJson(report);
  return out;
}

Result<MultipartBody> diagBody(const DiagReport& report) {
  std::vector<FormPart> parts = {{"report", "report.json", "application/json", report.json}};
  // A dropped file of zero bytes can't be told from no file, so neither gets a `file` part.
  if (!report.fileData.empty())
    parts.push_back({"file", report.fileName.empty() ? "label" : report.fileName,
                     "application/octet-stream", report.fileData});
  return multipartBody(parts);
}

Result<std::string> diagZip(const DiagReport& report, const LocalTime& when) {
  // Parsed again only to indent it for a human reader; the compact text in the report is left
  // alone.
  auto j = parseJson(report.json);
  if (!j) return fail(j.error());
  std::vector<ZipEntry> entries = {{"report.json", dumpJson(*j, " ")}};
  if (!report.fileData.empty()) {
    // Only the last part of the name is used, so "..\x\a.pdf" becomes the entry "label-a.pdf" and
    // not a path inside the archive.
    std::string name = baseName(report.fileName);
    entries.push_back({"label-" + (name.empty() ? std::string("label") : name), report.fileData});
  }
  return zipArchive(entries, when);
}

std::string sendDiag(const Config& cfg, const std::vector<PrinterInfo>& printers) {
  DiagReport report = buildDiag(cfg, printers);
  auto body = diagBody(report);
  if (!body) return "Разбор не собрался: " + body.error().message();

  http::Request req;
  req.method = "POST";
  req.url = cfg.Server + "/agent/diag";
  req.headers = {{"Content-Type", body->contentType},
                 {"User-Agent", userAgent()},
                 {"Authorization", "Bearer " + cfg.token()}};
  req.body = std::move(body->body);
  req.maxBody = kMaxAnswer;
  auto resp = diagClient().send(req);
  if (!resp) {
    logf("разбор печати: %v", resp.error());
    return kNoLink;
  }
  bool accepted = false;
  std::string id, error;
  // Read whatever the status is, because a refusal may carry an `error` text that is shown further
  // down.
  if (auto j = parseJson(resp->body); j && j->is_object()) {
    readBool(*j, "ok", accepted);
    readString(*j, "id", id);
    readString(*j, "error", error);
  }
  const int status = resp->status;
  // These statuses come before `error` is looked at, so their fixed advice wins over the server's
  // own words.
  if (status == 401) return "Разбор не отправился: Dorvanelle отвязан от аккаунта.";
  if (status == 404 || status == 405)
    return "Разбор пока не принимается. Напишите нам в «Чат с Dorvanelle».";
  if (status == 200 && accepted) {
    logf("разбор печати %s отправлен: %s", id, report.summary);
    // The server has the report by now, so a chat message that fails changes only the closing
    // words.
    if (!hasFeature("chat")) return "Отправил разбор, посмотрим и ответим.";
    auto sent =
        chatSend(cfg, "Разбор печати от программы: " + report.summary + ". Разбор " + id + ".");
    if (sent) return "Отправил разбор, ответим в чате.";
    logf("разбор печати: в чат не написал: %v", sent.error());
    return "Отправил разбор. Напишите в «Чат с Dorvanelle», что не так с печатью, ответим там.";
  }
  // Reached by other statuses, such as 500, and also by a 200 whose body didn't say `ok`.
  logf("разбор печати: HTTP %d %s", status, error);
  if (!error.empty()) return "Разбор не отправился. " + sentence(error);
  return kNoLink;
}

// Zero padding makes the names sort by time, and hyphens stand where a clock has colons, which
// Windows forbids in file names.
std::string diagZipName(const LocalTime& t) {
  auto two = [](int v) { return format("%02d", v); };
  return format("Dorvanelle разбор печати %04d-%s-%s %s-%s-%s.zip", t.year, two(t.month),
                two(t.day), two(t.hour), two(t.minute), two(t.second));
}

Result<std::filesystem::path> saveDiagZip(const Config& cfg,
                                          const std::vector<PrinterInfo>& printers,
                                          const std::filesystem::path& folder, SystemTime when) {
  // One moment serves both the archive entries and the file name, so the two agree.
  const LocalTime local = toLocal(when);
  DiagReport report = buildDiag(cfg, printers);
  auto zip = diagZip(report, local);
  if (!zip) return fail(zip.error());
  // The folder is made only once the archive is ready, so a failed build leaves nothing on disk.
  if (auto r = makeDirs(folder); !r) return fail(r.error());
  std::filesystem::path path = folder / pathFromUtf8(diagZipName(local));
  if (auto r = writeFileAtomic(path, *zip, 0600); !r) return fail(r.error());
  logf("разбор печати без привязки: %s", pathToUtf8(path));
  return path;
}

std::string diagOffline(const Config& cfg, const std::vector<PrinterInfo>& printers,
                        const LinkOpener& open) {
  auto path = saveDiagZip(cfg, printers, userDesktop(), std::chrono::system_clock::now());
  if (!path) {
    logf("разбор печати не сохранился: %v", path.error());
    return "Разбор не сохранился: " + sentence(path.error().message());
  }
  std::string name = pathToUtf8(path->filename());
  // The file is saved by this point. If the chat doesn't open, the answer names the contact so the
  // user can still get there.
  if (open ? open(build::kSupportChat) : openURL(build::kSupportChat))
    return "Сохранил разбор на рабочем столе: «" + name +
           "». Открыл чат поддержки, приложите этот файл в чат.";
  return "Сохранил разбор на рабочем столе: «" + name + "». Напишите нам в Telegram, " +
         build::kSupportContact + ", и приложите этот файл в чат.";
}

std::string helpNow(const Config& cfg, const std::vector<PrinterInfo>& printers,
                    const LinkOpener& open) {
  if (!cfg.token().empty()) return sendDiag(cfg, printers);
  return diagOffline(cfg, printers, open);
}

std::string helpStartText(bool paired) { return paired ? "Отправляю разбор…" : "Собираю разбор…"; }

// An exception that leaves a thread's function ends the whole process, so the second handler also
// takes what isn't a std::exception.
std::string helpGuarded(const Config& cfg, const std::vector<PrinterInfo>& printers) {
  try {
    return helpNow(cfg, printers);
  } catch (const std::exception& e) {
    logf("разбор печати: %v", e.what());
  } catch (...) {
    logf("разбор печати: %v", "неизвестная ошибка");
  }
  return kNoLink;
}

}  // namespace dv
