#include "support/loops.h"

#include <exception>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "server/features.h"
#include "support/chat.h"

namespace dv {

namespace {

constexpr auto kChatFirst = std::chrono::seconds(15);
constexpr auto kNoticeFirst = std::chrono::seconds(20);
constexpr auto kEvery = std::chrono::seconds(60);

// A notice's title goes into one log line: no line breaks or other control
// characters from the server in it.
std::string oneLine(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
  return out;
}

// Logs the first of a run of failures only.
class FailureRun {
 public:
  void failed(std::string_view what, const Error& e) {
    if (logged_) return;
    logf("%s: %v", what, e);
    logged_ = true;
  }
  void succeeded() { logged_ = false; }

 private:
  bool logged_ = false;
};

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

SupportHooks& supportHooks() {
  static SupportHooks hooks;
  return hooks;
}

void chatLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running) {
  clock.sleep(kChatFirst);
  int64_t seen = loadChatSeen();
  FailureRun failures;
  while (running()) {
    if (hasFeature("chat") && !cfg.token().empty()) {
      auto r = chatCheck(cfg, seen);
      if (r) {
        if (r->isNew && supportHooks().chatReplyHook) supportHooks().chatReplyHook(r->unread);
        failures.succeeded();
      } else {
        failures.failed("чат", r.error());
      }
    }
    clock.sleep(kEvery);
  }
}

void noticeLoop(const Config& cfg, Clock& clock, const std::function<bool()>& running) {
  clock.sleep(kNoticeFirst);
  int64_t cursor = loadNoticeSeen();
  FailureRun failures;
  while (running()) {
    if (hasFeature("notices") && !cfg.token().empty()) {
      auto r = noticesCheck(cfg, cursor);
      if (r) {
        if (!r->empty() && supportHooks().noticeHook) {
          const notice& first = r->front();
          logf("уведомления: %d новых, первое «%s»", r->size(), oneLine(first.Title));
          supportHooks().noticeHook(static_cast<int64_t>(r->size()), first);
        }
        failures.succeeded();
      } else {
        failures.failed("уведомления", r.error());
      }
    }
    clock.sleep(kEvery);
  }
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
