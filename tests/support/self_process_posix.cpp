/*
 * Runs the test program again as a child process and gives tests its path, its arguments and a
 * scratch folder. The path and arguments come from /proc, so this works on Linux. A child from
 * startSelf has to be passed to waitChild, which collects its exit status and frees its process
 * entry.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "self_process.h"

namespace dv::testing {

Child startSelf(const std::string& filter, const std::vector<std::string>& env) {
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    // putenv keeps the pointer and does not copy, which works because `env` outlives the exec. It
    // runs after the fork, so the parent's environment stays untouched.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::string f = "--gtest_filter=" + filter;
    ::execl(exe.c_str(), exe.c_str(), f.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return Child{pid, nullptr};
}

int waitChild(Child& c) {
  int status = 0;
  ::waitpid(static_cast<pid_t>(c.pid), &status, 0);
  // A child ended by a signal has no exit status and counts as 128, while 127 is what the child
  // returns when exec fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::vector<std::string> selfArgs() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  // The kernel separates the arguments with zero bytes, so empty arguments survive as empty
  // strings.
  for (std::string a; std::getline(in, a, '\0');) out.push_back(a);
  return out;
}

std::string tempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("dv-test-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace dv::testing
