/*
 * Keeps the output folder: it hands out numbers for labels and connections, builds their file
 * names and appends JSON lines to the log. open() must succeed first, since it creates the folder,
 * finds the highest numbers in use and opens the log. The ready marker is handled apart from the
 * log and the counters.
 */
#include "output.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace vprinter {

namespace fs = std::filesystem;

static constexpr const char* kLogName = "printer.jsonl";
static constexpr const char* kReadyName = "ready";

Output::~Output() {
  if (log_) std::fclose(log_);
}

// The number in names like "label-0012.png", or 0.
static int numberIn(const std::string& name, const std::string& prefix, const std::string& ext) {
  // "label-0012.png" gives 12; "label-0012.png.tmp" has the wrong ending and gives 0, which never
  // raises the maximum in open().
  if (!name.starts_with(prefix) || !name.ends_with(ext)) return 0;
  std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
  return std::atoi(digits.c_str());
}

bool Output::open(std::string& error) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) {
    error = "папка " + dir_.string() + " не создана: " + ec.message();
    return false;
  }
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    std::string name = entry.path().filename().string();
    labels_ = std::max(labels_, numberIn(name, "label-", ".png"));
    connections_ = std::max(connections_, numberIn(name, "conn-", ".bin"));
  }
  // Append mode keeps the lines of earlier runs.
  log_ = std::fopen((dir_ / kLogName).c_str(), "a");
  if (!log_) {
    error = "журнал " + (dir_ / kLogName).string() + " не открыт";
    return false;
  }
  return true;
}

fs::path Output::rawPath(int connection) const {
  char name[32];
  std::snprintf(name, sizeof name, "conn-%04d.bin", connection);
  return dir_ / name;
}

int Output::writeLabel(const Raster& image, std::string& fileName) {
  char name[32];
  // %04d is a least width: after label-9999.png comes label-10000.png.
  std::snprintf(name, sizeof name, "label-%04d.png", labels_ + 1);
  if (!writePng((dir_ / name).string(), image)) return 0;
  fileName = name;
  // The counter moves only after a successful write, so a failed label leaves no gap and its
  // number is used again.
  return ++labels_;
}

void Output::log(const nlohmann::ordered_json& line) {
  if (!log_) return;
  // Text from the wire may be any bytes: replace what is not UTF-8 rather than fail.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::fprintf(log_, "%s\n", text.c_str());
  std::fflush(log_);
}

bool Output::writeReady(int port) {
  // Written under another name and then renamed, so a waiting reader never finds the marker
  // without its port. The inner block closes the file before the rename.
  fs::path tmp = dir_ / (std::string(kReadyName) + ".tmp");
  {
    std::ofstream f(tmp);
    f << port << "\n";
    if (!f) return false;
  }
  std::error_code ec;
  fs::rename(tmp, dir_ / kReadyName, ec);
  return !ec;
}

void Output::removeReady() {
  std::error_code ec;
  // A marker that is not there is no error, so this can be called at start as well as at exit.
  fs::remove(dir_ / kReadyName, ec);
}

std::string nowText() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string s = buf;  // +0300 -> +03:00
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}

}  // namespace vprinter
