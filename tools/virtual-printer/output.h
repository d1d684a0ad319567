// The printer's output folder: label pictures, the raw bytes of each connection,
// the JSON log (one line per label and per connection) and the "ready" marker.
#pragma once

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "raster.h"

namespace vprinter {

class Output {
 public:
  explicit Output(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Creates the folder and opens the log; numbering goes on after the files already
  // there, so a restarted printer adds to its folder instead of overwriting it.
  bool open(std::string& error);

  int nextConnection() { return ++connections_; }
  std::filesystem::path rawPath(int connection) const;
  // Writes the picture of the next label; returns its number, or 0 when it failed.
  int writeLabel(const Raster& image, std::string& fileName);
  // One line of the log, flushed at once so that readers and a killed printer lose nothing.
  void log(const nlohmann::ordered_json& line);

  bool writeReady(int port);
  void removeReady();
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::FILE* log_ = nullptr;
  int labels_ = 0;
  int connections_ = 0;
};

// Local time in RFC 3339 form with the zone offset.
std::string nowText();

}  // namespace vprinter
