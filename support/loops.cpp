#include "support/loops.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "base/env.h"
#include "core/log.h"
#include "server/features.h"
#include "support/chat.h"

namespace dv {

SupportWindowHooks& supportWindowHooks() {
  static SupportWindowHooks hooks;
  return hooks;
}

namespace {

constexpr auto kChatFirst = std::chrono::seconds(15);
constexpr auto kNoticeFirst = std::chrono::seconds(20);
constexpr auto kEvery = std::chrono::seconds(60);

// The window tests shorten the waits (never lengthen them): a first poll after
// 15-20 s would make each of them slow.
Clock::duration shortened(Clock::duration wait) {
  std::string ms = getEnv("DORVANELLE_SUPPORT_POLL_MS");
  if (ms.empty()) return wait;
  char* end = nullptr;
  long v = std::strtol(ms.c_str(), &end, 10);
  if (*end != '\0' || v < 100) return wait;
  return std::min<Clock::duration>(wait, std::chrono::milliseconds(v));
}

// A notice's title goes into one log line: no line breaks or other control
// characters from the server in it.
std::string oneLine(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
  return out;
}

// One polling thread's course: `start` after the first wait, then, while
// `feature` is offered and the agent is paired, `poll` every minute. Of a run
// of failures only the first is logged.
template <class Start, class Poll>
void pollLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running,
              Clock::duration first, std::string_view feature, std::string_view what, Start&& start,
              Poll&& poll) {
  clock.sleep(shortened(first));
  start();
  bool logged = false;
  while (running()) {
    if (hasFeature(feature) && !cfg.token().empty()) {
      if (Result<> r = poll(); r) {
        logged = false;
      } else if (!logged) {
        logf("%s: %v", what, r.error());
        logged = true;
      }
    }
    clock.sleep(shortened(kEvery));
  }
}

// Runs a loop body; an escaping exception is logged and ends the thread.
template <class F>
void guarded(std::string_view words, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    logf(words, e.what());
  } catch (...) {
    logf(words, "неизвестная ошибка");
  }
}

}  // namespace

void chatLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running) {
  int64_t seen = 0;
  pollLoop(
      cfg, clock, running, kChatFirst, "chat", "чат", [&] { seen = loadChatSeen(); },
      [&]() -> Result<> {
        auto r = chatCheck(cfg, seen);
        if (!r) return fail(r.error());
        if (r->isNew && supportWindowHooks().chatReply) supportWindowHooks().chatReply();
        return ok();
      });
}

void noticeLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running) {
  int64_t cursor = 0;
  pollLoop(
      cfg, clock, running, kNoticeFirst, "notices", "уведомления",
      [&] { cursor = loadNoticeSeen(); },
      [&]() -> Result<> {
        auto r = noticesCheck(cfg, cursor);
        if (!r) return fail(r.error());
        if (!r->empty() && supportWindowHooks().noticeArrived) {
          const notice& first = r->front();
          logf("уведомления: %d новых, первое «%s»", r->size(), oneLine(first.Title));
          supportWindowHooks().noticeArrived(static_cast<int>(r->size()), first);
        }
        return ok();
      });
}

void startChatLoop(Config& cfg) {
  static std::once_flag once;
  std::call_once(once, [&cfg] {
    std::thread([&cfg] {
      guarded("чат: %v (печать идёт и без него)",
              [&] { chatLoop(cfg, systemClock(), [] { return true; }); });
    }).detach();
  });
}

void startNoticeLoop(Config& cfg) {
  static std::once_flag once;
  std::call_once(once, [&cfg] {
    std::thread([&cfg] {
      guarded("уведомления: %v (печать идёт и без них)",
              [&] { noticeLoop(cfg, systemClock(), [] { return true; }); });
    }).detach();
  });
}

}  // namespace dv
