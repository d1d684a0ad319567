// Tests that need a second process run their own test program again with a
// gtest filter and extra environment variables.
#pragma once

#include <string>
#include <vector>

namespace dv::testing {

// Starts this test program with --gtest_filter=`filter` and the variables
// ("NAME=value"); returns a handle to wait on.
struct Child {
  long pid = 0;
  void* handle = nullptr;
};
Child startSelf(const std::string& filter, const std::vector<std::string>& env);
// Waits for the child and returns its exit status.
int waitChild(Child& c);

// The full path of this test program (UTF-8).
std::string selfPath();
// This process's arguments as its starter gave them (UTF-8; on Windows read from
// the wide command line, which the C runtime's argv would garble).
std::vector<std::string> selfArgs();

// A fresh empty folder for one test, removed by nobody (under the build's temp).
std::string tempDir(const std::string& name);

}  // namespace dv::testing
