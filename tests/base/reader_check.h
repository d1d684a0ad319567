// Runs one of the tests' Python readers (tests/support/*_check.py) on a file
// and gives its output lines: a real reader judges what our writers made.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"

namespace dv::testing {

// Lowercase hexadecimal, as the readers print bytes.
inline std::string hexOf(std::string_view s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

inline std::vector<std::string> runReader(const std::string& script,
                                          const std::vector<std::string>& args,
                                          int* status = nullptr) {
  ProcessOptions o;
  o.program = "/usr/bin/python3";
  o.args = {std::string(DORVANELLE_SOURCE_DIR) + "/tests/support/" + script};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.captureOutput = true;
  auto r = runProcess(o, std::chrono::seconds(60));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  if (!r) return {};
  if (status) *status = r->exitCode;
  std::vector<std::string> lines;
  std::istringstream in(r->output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace dv::testing
