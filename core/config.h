// The one configuration record of a process and its file config.json.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace dv {

struct LabelSize {
  double W = 0;    // width, mm
  double H = 0;    // height, mm
  double Gap = 0;  // gap between labels, mm
  bool operator==(const LabelSize&) const = default;
};

// Guards Token and Device of the process's Config; save() holds it for reading.
std::shared_mutex& configLock();

struct Config {
  std::string Server;
  std::string Token;
  std::string Device;
  std::optional<std::vector<std::string>> Network;  // nullopt is written as null
  int Baud = 9600;
  std::map<std::string, LabelSize> Settings;
  std::string BackupDir;

  // Writes config.json through a ".tmp" file and a rename.
  Result<> save() const;
  std::string token() const;
  std::string device() const;
  void setAuth(std::string token, std::string device);
};

// Never fails: a missing or damaged file gives the defaults.
Config loadConfig();

// config.json's text and its reading, apart from the file (for tests and tools).
std::string configJson(const Config& cfg);
void applyConfigJson(Config& cfg, std::string_view text);

}  // namespace dv
