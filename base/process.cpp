#include "base/process.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/process_sys.h"
#include "base/strings.h"
#include "base/utf.h"

namespace dv {

namespace {

// More than any tool the agent runs prints; the rest is read and dropped so
// that the child never blocks on a full pipe.
constexpr size_t kMaxOutput = 8u << 20;

// After the child ended, how long its output may still take to reach us. A
// grandchild that inherited the pipe can keep it open for ever: the output is
// then what arrived so far.
constexpr std::chrono::milliseconds kDrainLimit{2000};

// Shared by the Process and its reader thread, which may outlive the Process.
struct Capture {
  std::mutex m;
  std::condition_variable cv;
  std::string text;
  bool done = false;
};

void readAll(std::unique_ptr<sys::PipeIn> in, std::shared_ptr<Capture> cap) {
  char buf[16384];
  for (;;) {
    size_t n = in->read(buf, sizeof buf);
    std::lock_guard lock(cap->m);
    if (n == 0) {
      cap->done = true;
      cap->cv.notify_all();
      return;
    }
    size_t room = kMaxOutput - std::min(kMaxOutput, cap->text.size());
    cap->text.append(buf, std::min(n, room));
  }
}

}  // namespace

struct Process::State {
  std::unique_ptr<sys::Child> child;
  std::shared_ptr<Capture> capture;
  std::optional<int> status;
};

Process::Process(Process&& o) noexcept
    : s_(std::exchange(o.s_, nullptr)), pid_(std::exchange(o.pid_, 0)) {}

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    delete s_;
    s_ = std::exchange(o.s_, nullptr);
    pid_ = std::exchange(o.pid_, 0);
  }
  return *this;
}

Process::~Process() { delete s_; }

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
  if (!s_) return std::nullopt;
  if (!s_->status) {
    s_->status = s_->child->wait(limit);
    if (!s_->status) return std::nullopt;
    if (s_->capture) {
      std::unique_lock lock(s_->capture->m);
      s_->capture->cv.wait_for(lock, kDrainLimit, [&] { return s_->capture->done; });
    }
  }
  return s_->status;
}

void Process::kill() {
  if (s_ && !s_->status) s_->child->kill();
}

std::string Process::output() {
  if (!s_ || !s_->capture) return "";
  std::lock_guard lock(s_->capture->m);
  return s_->capture->text;
}

Result<Process> startProcess(const ProcessOptions& opts) {
  auto spawned = sys::spawn(opts);
  if (!spawned) return fail(spawned.error());
  Process p;
  p.s_ = new Process::State;
  p.pid_ = spawned->child->pid();
  p.s_->child = std::move(spawned->child);
  if (spawned->output) {
    p.s_->capture = std::make_shared<Capture>();
    try {
      std::thread(readAll, std::move(spawned->output), p.s_->capture).detach();
    } catch (const std::system_error& e) {
      // Unread, its output would fill the pipe and stop the child.
      p.kill();
      return fail(format("поток чтения вывода не запущен: %s", e.what()));
    }
  }
  return p;
}

Result<ProcessResult> runProcess(ProcessOptions opts, std::chrono::milliseconds limit) {
  auto p = startProcess(opts);
  if (!p) return fail(p.error());
  auto status = p->wait(limit);
  if (!status) {
    p->kill();
    (void)p->wait(std::chrono::seconds(5));
    long long secs = (limit.count() + 999) / 1000;
    return fail(format("%s не завершилась за %d с",
                       pathToUtf8(pathFromUtf8(opts.program).filename()), secs));
  }
  return ProcessResult{*status, p->output()};
}

namespace sys {

std::vector<std::string> mergeEnvironment(
    std::vector<std::string> current,
    const std::vector<std::pair<std::string, std::string>>& overrides, bool ignoreCase) {
  for (const auto& [name, value] : overrides) {
    std::string entry = name + "=" + value;
    auto same = [&](const std::string& e) {
      // Windows keeps per-drive folders as "=C:=C:\..."; their name starts after the first '='.
      size_t eq = e.find('=', 1);
      if (eq == std::string::npos) return false;
      std::string_view n(e.data(), eq);
      return ignoreCase ? equalFoldAscii(n, name) : n == name;
    };
    auto it = std::find_if(current.begin(), current.end(), same);
    if (it != current.end())
      *it = std::move(entry);
    else
      current.push_back(std::move(entry));
  }
  return current;
}

}  // namespace sys

}  // namespace dv
