// The print history prints.jsonl: one compact JSON object per print attempt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dv {

struct printEntry {
  std::string At;
  std::string Kind;  // "job" or "drop"
  std::string Mode;  // "window" or "cli"
  std::string File;
  std::string Type;
  int Pages = 0;
  std::vector<std::string> Sizes;
  std::string Roll;
  std::string Protocol;
  std::string ProtocolFrom;
  int DPI = 0;
  bool Flip = false;
  std::string Printer;
  std::string Job;
  int64_t Bytes = 0;
  bool OK = false;
  std::string Error;
  std::string Warn;
  std::string Status;
  int64_t Ms = 0;
};

std::filesystem::path historyPath();
// The entry as one compact JSON line (without the line break).
std::string historyLine(const printEntry& e);
// Appends one entry (At filled when empty); reports nothing to the caller.
void historyAdd(printEntry entry);
void historyTrim(const std::filesystem::path& path);
// The newest n valid lines, oldest first.
std::vector<std::string> historyTail(size_t n);

}  // namespace dv
