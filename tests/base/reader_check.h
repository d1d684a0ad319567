// Runs one of the tests' Python readers (tests/support/*_check.py) on a file
// and gives its output lines: a real reader judges what our writers made.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::vector<std::string> runReader(const std::string& script,
                                          const std::vector<std::string>& args,
                                          int* status = nullptr) {
  std::string cmd = "/usr/bin/python3 " +
                    shellQuote(std::string(DORVANELLE_SOURCE_DIR) + "/tests/support/" + script);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr) << cmd;
  if (!p) return {};
  std::string output;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace dv::testing
