/*
 * Runs real child processes through runProcess and startProcess, with this same test binary as the
 * child. self() builds options that restart the binary filtered to ProcessChild.Act and put the
 * wanted action in DV_PROCESS_ACT; Act then prints what it sees, floods its output or hangs, and
 * leaves through _Exit. The Process tests judge the child by its captured output, its exit code
 * and the time it took. In an ordinary run the variable is empty and Act skips itself.
 */
#include "base/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "self_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace dv {
namespace {

using namespace std::chrono_literals;

// This test program again, as the child: what it does is in DV_PROCESS_ACT.
ProcessOptions self(const std::string& act, std::vector<std::string> args = {}) {
  ProcessOptions o;
  o.program = testing::selfPath();
  o.args = {"--gtest_filter=ProcessChild.Act"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = {{"DV_PROCESS_ACT", act}};
  o.captureOutput = true;
  return o;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProcessChild, Act) {
  std::string act = getEnv("DV_PROCESS_ACT");
  if (act.empty()) GTEST_SKIP() << "runs only as the child of the Process tests";
  if (act == "echo") {
    auto args = testing::selfArgs();
    // Index 0 is the program and 1 the filter added by self(), so the caller's arguments start at
    // 2. The brackets let an empty argument show up as arg<>.
    for (size_t i = 2; i < args.size(); ++i) std::printf("arg<%s>\n", args[i].c_str());
    for (const char* name : {"DV_GIVEN", "DV_REPLACED", "DV_INHERITED"})
      std::printf("%s<%s>\n", name, getEnv(name).c_str());
    std::printf("cwd<%s>\n", pathToUtf8(std::filesystem::current_path()).c_str());
#ifndef _WIN32
    // A process leads its session when the session's id equals its own process id;
    // DetachedChildRunsOnItsOwn relies on this line.
    std::printf("leader<%d>\n", ::getsid(0) == ::getpid() ? 1 : 0);
#endif
    // _Exit is not bound to flush stdio, and output to a pipe is buffered, so without the flush
    // these lines could be lost.
    std::fflush(stdout);
    std::fprintf(stderr, "from stderr\n");
    std::fflush(stderr);
    // Ending here keeps the test framework from choosing the exit code. Without DV_PROCESS_EXIT
    // the text is empty and atoi gives 0.
    std::_Exit(std::atoi(getEnv("DV_PROCESS_EXIT").c_str()));
  }
  if (act == "flood") {
    // 1023 letters and a line feed make 1024 bytes; 2048 such lines are 2 MiB.
    std::string line(1023, 'x');
    line += '\n';
    for (int i = 0; i < 2048; ++i) std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputs("flood end\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (act == "hang") {
    // The parent polls for this word to know that the child is up, so it has to be flushed before
    // the sleep.
    std::puts("hanging");
    std::fflush(stdout);
    std::this_thread::sleep_for(60s);
    std::_Exit(0);
  }
}

TEST(Process, CollectsBothStreamsArgumentsAndExitCode) {
  // Each argument is a case that command-line quoting can spoil: a space, a quote, a trailing
  // backslash, letters outside ASCII and an empty string.
  const std::string args[] = {"plain", "two words", "quote\"d", "back\\slash\\", "Привет", ""};
  for (int code : {0, 3}) {
    auto o = self("echo", {std::begin(args), std::end(args)});
    o.env.emplace_back("DV_PROCESS_EXIT", std::to_string(code));
    auto r = runProcess(o, 20s);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->exitCode, code);
    for (const auto& a : args) EXPECT_TRUE(has(r->output, "arg<" + a + ">")) << a << r->output;
    EXPECT_TRUE(has(r->output, "from stderr")) << r->output;
  }
}

TEST(Process, EnvironmentGivenOnTopOfTheInheritedOne) {
  setEnv("DV_INHERITED", "from parent");
  setEnv("DV_REPLACED", "old");
  auto o = self("echo");
  o.env.emplace_back("DV_GIVEN", "значение с пробелом");
  o.env.emplace_back("DV_REPLACED", "new");
  auto r = runProcess(o, 20s);
  // Removed before the assertions: a failing ASSERT returns at once and would leave the variables
  // set for later tests.
  unsetEnv("DV_INHERITED");
  unsetEnv("DV_REPLACED");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(has(r->output, "DV_GIVEN<значение с пробелом>")) << r->output;
  EXPECT_TRUE(has(r->output, "DV_REPLACED<new>")) << r->output;
  EXPECT_TRUE(has(r->output, "DV_INHERITED<from parent>")) << r->output;
}

TEST(Process, WorkingFolder) {
  std::string dir = pathToUtf8(pathFromUtf8(testing::tempDir("workdir")) / pathFromUtf8("Папка"));
  ASSERT_TRUE(makeDirs(pathFromUtf8(dir)));
  auto o = self("echo");
  o.workDir = dir;
  auto r = runProcess(o, 20s);
  ASSERT_TRUE(r) << r.error().message();
  auto line = r->output.find("cwd<");
  ASSERT_NE(line, std::string::npos) << r->output;
  // Cuts out the text between the brackets: in "cwd</tmp/x>" at position 0 the closing bracket is
  // at 10, and 10 - 0 - 4 gives the 6 characters of the path.
  std::string got = r->output.substr(line + 4, r->output.find('>', line) - line - 4);
  // Compares the folders themselves, not their spelling, since the child may report the same
  // folder by another path, for instance with a symbolic link resolved.
  EXPECT_TRUE(std::filesystem::equivalent(pathFromUtf8(got), pathFromUtf8(dir))) << got;
}

// More output than a pipe holds: the child must not block on it.
TEST(Process, ChattyChildDoesNotBlock) {
  auto r = runProcess(self("flood"), 20s);
  ASSERT_TRUE(r) << r.error().message();
  // At least, not exactly: the test framework in the child prints lines of its own before Act
  // runs.
  EXPECT_GE(r->output.size(), 2048u * 1024u);
  EXPECT_TRUE(has(r->output, "flood end"));
}

// Under Wine a child ended before it is fully up can leave its console host
// behind, holding the test's output open: the limit leaves it time to start,
// and the second case ends it only once it runs.
TEST(Process, HangingChildIsEndedAtTheLimit) {
  auto start = std::chrono::steady_clock::now();
  auto r = runProcess(self("hang"), 1500ms);
  ASSERT_FALSE(r);
  // The message speaks in whole seconds, so the limit of 1500 ms appears as 2.
  EXPECT_TRUE(has(r.error().message(), "не завершилась за 2 с")) << r.error().message();
  // The child sleeps for 60 s, so returning within 20 s shows that it was ended and not waited
  // for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

  auto p = startProcess(self("hang"));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_NE(p->pid(), 0u);
  // Waits for the child's first line, for at most about 2000 * 10 ms = 20 s.
  for (int i = 0; i < 2000 && !has(p->output(), "hanging"); ++i) std::this_thread::sleep_for(10ms);
  // A zero wait only asks: an empty result means that the child is still running.
  EXPECT_FALSE(p->wait(0ms));
  p->kill();
  EXPECT_TRUE(p->wait(10s));
}

TEST(Process, MissingProgramIsAnError) {
  ProcessOptions o;
  o.program = pathToUtf8(pathFromUtf8(testing::tempDir("missing")) / "nothing-here.exe");
  auto r = runProcess(o, 5s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(has(r.error().message(), "nothing-here.exe")) << r.error().message();
  EXPECT_FALSE(startProcess(o));
}

TEST(Process, DetachedChildRunsOnItsOwn) {
  // Both modes must keep the captured output and the exit code; only the session differs.
  for (bool detached : {false, true}) {
    auto o = self("echo");
    o.detached = detached;
    auto p = startProcess(o);
    ASSERT_TRUE(p) << p.error().message();
    auto code = p->wait(20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(has(p->output(), "from stderr")) << p->output();
#ifndef _WIN32
    // Its own session: the terminal's signals do not reach it.
    EXPECT_TRUE(has(p->output(), detached ? "leader<1>" : "leader<0>")) << p->output();
#endif
  }
}

}  // namespace
}  // namespace dv
