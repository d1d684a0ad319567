#include "core/history.h"

#include "base/files.h"
#include "base/json.h"
#include "base/process_lock.h"
#include "base/timefmt.h"
#include "core/journal.h"
#include "core/log.h"
#include "core/paths.h"

namespace dv {

std::filesystem::path historyPath() { return appDir() / "prints.jsonl"; }

std::string historyLine(const printEntry& e) {
  Json j = Json::object();
  j["at"] = e.At;
  j["kind"] = e.Kind;
  if (!e.Mode.empty()) j["mode"] = e.Mode;
  if (!e.File.empty()) j["file"] = e.File;
  if (!e.Type.empty()) j["type"] = e.Type;
  if (e.Pages) j["pages"] = e.Pages;
  if (!e.Sizes.empty()) j["sizes"] = e.Sizes;
  if (!e.Roll.empty()) j["roll"] = e.Roll;
  if (!e.Protocol.empty()) j["protocol"] = e.Protocol;
  if (!e.ProtocolFrom.empty()) j["protocol_from"] = e.ProtocolFrom;
  if (e.DPI) j["dpi"] = e.DPI;
  if (e.Flip) j["flip"] = true;
  if (!e.Printer.empty()) j["printer"] = e.Printer;
  if (!e.Job.empty()) j["job"] = e.Job;
  if (e.Bytes) j["bytes"] = e.Bytes;
  j["ok"] = e.OK;
  if (!e.Error.empty()) j["error"] = e.Error;
  if (!e.Warn.empty()) j["warn"] = e.Warn;
  if (!e.Status.empty()) j["printer_status"] = e.Status;
  if (e.Ms) j["ms"] = e.Ms;
  return dumpJson(j);
}

void historyTrim(const std::filesystem::path& path) { trimLines(path, 550, 500); }

void historyAdd(printEntry entry) {
  if (entry.At.empty()) entry.At = rfc3339Now();
  std::string line = historyLine(entry);
  line += '\n';
  std::filesystem::path path = historyPath();
  if (!makeDirs(path.parent_path())) return;
  // The resident agent and a drop-print process may append at the same time; a
  // trim that rewrites the file must not drop the other's line, so both steps
  // run under one lock shared by the user's processes.
  std::filesystem::path lockPath = path;
  lockPath += ".lock";
  ProcessLock lock("DorvanelleHistory", lockPath);
  historyTrim(path);
  auto f = File::open(path, File::Mode::Append, 0600);
  if (!f) {
    logf("журнал попыток печати не записан: %v", f.error());
    return;
  }
  (void)f->write(line);
  (void)f->close();
}

std::vector<std::string> historyTail(size_t n) {
  std::vector<std::string> out;
  auto text = readFile(historyPath());
  if (!text) return out;
  std::string_view s = *text;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  while (!s.empty()) {
    size_t nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    if (auto j = parseJson(line)) out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  if (out.size() > n) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(n));
  return out;
}

}  // namespace dv
