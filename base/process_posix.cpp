// Children on Linux: posix_spawn, so that a program that cannot start is an
// error of the call and not an exit status of 127.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/files.h"
#include "base/process_sys.h"

extern char** environ;

namespace dv::sys {

namespace {

class FdPipe : public PipeIn {
 public:
  explicit FdPipe(int fd) : fd_(fd) {}
  ~FdPipe() override { ::close(fd_); }
  size_t read(char* buf, size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf, size);
      if (n >= 0) return static_cast<size_t>(n);
      // An interrupted read is tried again; other errors return 0, which the reader takes as the
      // end of the output.
      if (errno != EINTR) return 0;
    }
  }

 private:
  int fd_;
};

// Keeps the process id usable only until waitpid() has collected the child. After that reaped_
// makes wait() answer from status_ and turns kill() into a no-op, because the system may reuse the
// id.
class PosixChild : public Child {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    // Nobody will wait for it: reap it when it ends, so it leaves no zombie.
    if (!reaped_) std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); }).detach();
  }
  unsigned long pid() const override { return static_cast<unsigned long>(pid_); }

  std::optional<int> wait(std::chrono::milliseconds limit) override {
    if (reaped_) return status_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The pause between polls doubles from 200 µs: 400, 800, 1600, 3200, 6400, then 10000 µs from
    // there on. A short-lived child is noticed quickly and a long one costs little. The last sleep
    // is cut to the time left, so the limit is not overrun by a whole pause.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        // A child ended by a signal gets 128 plus its number, as shells report it: after kill()
        // sends SIGKILL (9) the status is 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
        return status_;
      }
      if (r < 0 && errno != EINTR) {
        // Reaped elsewhere: nothing more can be learnt about it.
        reaped_ = true;
        status_ = -1;
        return status_;
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return std::nullopt;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
  }

  void kill() override {
    // Never signal an id that may already belong to another process.
    if (!reaped_) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

struct FileActions {
  posix_spawn_file_actions_t a;
  FileActions() { posix_spawn_file_actions_init(&a); }
  ~FileActions() { posix_spawn_file_actions_destroy(&a); }
};

struct Attributes {
  posix_spawnattr_t a;
  Attributes() { posix_spawnattr_init(&a); }
  ~Attributes() { posix_spawnattr_destroy(&a); }
};

}  // namespace

Result<Spawned> spawn(const ProcessOptions& opts) {
  int fds[2] = {-1, -1};
  if (opts.captureOutput && ::pipe2(fds, O_CLOEXEC) != 0)
    return fail(osError("pipe", opts.program, errno));
  // Without captureOutput both descriptors are still -1 and there is nothing to close.
  auto closeBoth = [&] {
    if (fds[0] >= 0) ::close(fds[0]), ::close(fds[1]);
  };

  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.a, 0, "/dev/null", O_RDONLY, 0);
  // The pipe ends are close-on-exec, but the copies made by dup2 are not. The program therefore
  // starts with the pipe only as descriptors 1 and 2, and the pipe reports its end once those are
  // closed.
  if (opts.captureOutput) {
    posix_spawn_file_actions_adddup2(&fa.a, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa.a, fds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa.a, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.a, 1, 2);
  }
  if (!opts.workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa.a, opts.workDir.c_str());

  Attributes at;
  // The agent's own signal settings are not the child's.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&at.a, &none);
  posix_spawnattr_setsigdefault(&at.a, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A new session takes the child out of this process's group and away from its controlling
  // terminal, so a Ctrl+C or hang-up there does not reach it.
  if (opts.detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&at.a, flags);

  std::vector<std::string> argv{opts.program};
  argv.insert(argv.end(), opts.args.begin(), opts.args.end());
  std::vector<char*> a;
  // Pointers are taken only once argv is complete: adding a string could move the others and leave
  // earlier pointers dangling. The env strings below are handled the same way, and both vectors
  // must live until posix_spawn() returns.
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);

  std::vector<std::string> env;
  std::vector<char*> e;
  // With no overrides the child gets this process's environment directly, without a copy.
  char** envp = environ;
  if (!opts.env.empty()) {
    std::vector<std::string> current;
    for (char** p = environ; p && *p; ++p) current.emplace_back(*p);
    env = mergeEnvironment(std::move(current), opts.env, false);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    envp = e.data();
  }

  pid_t pid = 0;
  int err = ::posix_spawn(&pid, opts.program.c_str(), &fa.a, &at.a, a.data(), envp);
  // posix_spawn() returns the error number itself, so err is used here and not errno.
  if (err != 0) {
    closeBoth();
    return fail(osError("start", opts.program, err));
  }
  Spawned out;
  out.child = std::make_unique<PosixChild>(pid);
  // The write end is closed here because read() on the other end would never return 0 while this
  // process still held a writer open. The read end passes to FdPipe, which closes it.
  if (opts.captureOutput) {
    ::close(fds[1]);
    out.output = std::make_unique<FdPipe>(fds[0]);
  }
  return out;
}

}  // namespace dv::sys
